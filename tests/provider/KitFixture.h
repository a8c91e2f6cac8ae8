// A provider test whose reference server offers an upgrade kit, with the kit folder of its own.
#pragma once

#include "ProviderFixture.h"
#include "SignedKit.h"

class KitFixture : public ProviderFixture {
protected:
    void SetUp() override
    {
        ProviderFixture::SetUp();
        setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
        ASSERT_EQ(upgradeKitPaths(paths_), 0);
    }
    void TearDown() override
    {
        unsetenv("XDG_RUNTIME_DIR");
        ProviderFixture::TearDown();
    }

    // The reference server offering version 1.2.1.4 with `kit` at /download/zavoly.kit.
    void serveKit(const std::string& kit)
    {
        std::string kitFile = (temp_.path() / "served.kit").string();
        TempDir::write(kitFile, kit);
        startServer(writeData("<provider><version><version>1.2.1.4</version><version_url>/download/zavoly.kit</version_url>"
                              "<kit>" + kitFile + "</kit></version></provider>"));
    }

    UpgradeKitPaths paths_;
};
