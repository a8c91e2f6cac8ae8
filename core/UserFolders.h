// The user's own data folder and the private folders below it, shared by the stores that keep
// secrets (the credential file, the key containers).
#pragma once

#include <string>

// $XDG_DATA_HOME/zavoly, else <home>/.local/share/zavoly with the home folder from $HOME or the
// password database. Empty when the user has no usable home folder: secrets then have no place.
std::string userDataFolder();

// Makes `folder` and the missing folders above it (new ones mode 0700). Every folder from
// `privateFrom` (an ancestor of `folder`, or `folder` itself) down to `folder` must be a real
// folder of this user and is tightened to 0700 when it is looser. False when that fails.
bool makePrivateFolder(const std::string& folder, const std::string& privateFrom);
