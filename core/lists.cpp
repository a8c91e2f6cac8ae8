#include "core/lists.h"

#include <algorithm>
#include <string>

namespace {

// Iterates from the start as the dialogs do and returns the first index whose field matches.
template <typename List, typename Record, size_t N>
int findBy(List& list, char16_t (Record::*field)[N], const char16_t* text)
{
    list.rewind();
    Record record;
    for (int index = 0; list.next(record); ++index)
        if (wideCompare(record.*field, text ? text : u"") == 0)
            return index;
    return -1;
}

}  // namespace

int SipServerAccountList::load()
{
    if (!PersistedList::load())
        return 0;
    for (int i = 0; i < count(); ++i) {
        _sipserveraccount_t* account = item(i);
        if (account->password[0])
            continue;  // an older file with a plain password: the next save moves it to the store
        std::u16string password;
        if (credentials().lookup(wideView(account->domain), wideView(account->username), password))
            wideCopy(account->password, password);
        std::fill(password.begin(), password.end(), u'\0');
    }
    return 1;
}

bool SipServerAccountList::prepareForFile(_sipserveraccount_t* records, int count)
{
    bool kept = true;
    for (int i = 0; i < count; ++i) {
        _sipserveraccount_t& account = records[i];
        kept = credentials().store(wideView(account.domain), wideView(account.username), wideView(account.password)) && kept;
        std::fill(std::begin(account.password), std::end(account.password), u'\0');
    }
    return kept;
}

int SipServerAccountList::findByDomain(const char16_t* domain)
{
    return findBy(*this, &_sipserveraccount_t::domain, domain);
}

int ContactList::findByName(const char16_t* name)
{
    return findBy(*this, &_contact_t::name, name);
}
