// The program's persisted lists: SIP accounts, contacts and the call history.
#pragma once

#include "core/CredentialStore.h"
#include "core/PersistedList.h"
#include "core/records.h"

// Up to 4 SIP accounts ("sipservers.txt"). The file never holds passwords: saving moves them into
// the credential store, loading takes them back from it.
class SipServerAccountList : public PersistedList<_sipserveraccount_t> {
public:
    static constexpr int kCapacity = 4;
    SipServerAccountList() : PersistedList(kCapacity) {}

    // The store behind load and save (the user's own unless a test supplies another).
    void setCredentialStore(CredentialStore* store) { credentials_ = store; }

    int load() override;
    // Logical index of the first account whose domain is exactly `domain`, or -1. Rewinds.
    int findByDomain(const char16_t* domain);

protected:
    bool prepareForFile(_sipserveraccount_t* records, int count) override;

private:
    CredentialStore& credentials() { return credentials_ ? *credentials_ : userCredentialStore(); }
    CredentialStore* credentials_ = nullptr;
};

// Up to 100 contacts ("contacts.txt").
class ContactList : public PersistedList<_contact_t> {
public:
    static constexpr int kCapacity = 100;
    ContactList() : PersistedList(kCapacity) {}
    // Logical index of the first contact named exactly `name`, or -1. Rewinds.
    int findByName(const char16_t* name);
};

// The last 20 calls ("calllist.txt"); a new call drops the oldest.
class CallList : public PersistedList<_callentry_t> {
public:
    static constexpr int kCapacity = 20;
    CallList() : PersistedList(kCapacity, true) {}
};
