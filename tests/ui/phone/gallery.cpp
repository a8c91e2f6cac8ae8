// Renders every dialog of the phone, filled with realistic data, in the four themes to PNG files
// under build/gallery/phone/ (scale 2 when run with QT_SCALE_FACTOR=2), for people to look at.
#include <QDir>
#include <QListWidget>
#include <QProgressBar>

#include "PhoneEngineTest.h"
#include "Records.h"
#include "ToneAnalysis.h"
#include "core/oxText.h"
#include "ui/phone/AboutDialog.h"
#include "ui/phone/ConfigDialog.h"
#include "ui/phone/ContactsDialog.h"
#include "ui/phone/FirstTimeDialog.h"
#include "ui/phone/LoginDialog.h"
#include "ui/phone/MessageDialog.h"

namespace {

// Fills sipservers.txt, contacts.txt and a credential store before each run, then photographs
// every dialog.
class Gallery : public PhoneEngineTest {
protected:
    void SetUp() override
    {
        PhoneEngineTest::SetUp();
        // Passwords are kept in a credentials store in the working folder. The account list writes
        // through it.
        store = std::make_unique<ProtectedFileStore>((std::filesystem::current_path() / "credentials").string());
        SipServerAccountList accounts;
        accounts.setCredentialStore(store.get());
        accounts.setFile(u"sipservers.txt");
        // The first account is marked as provisioned and made the default.
        accounts.add(sipAccount(u"voip.zavoly.net", u"4930123456", u"pr0v1ded", u"reg.zavoly.net", true));
        accounts.add(sipAccount(u"sip.example.net", u"alice.smith", u"s3cret", u"proxy.example.net"));
        accounts.add(sipAccount(u"home.example.org", u"bob", u"hunter2", u"home.example.org"));
        accounts.setDefault(0);
        ASSERT_EQ(accounts.save(), 1);
        ContactList contacts;
        contacts.setFile(u"contacts.txt");
        contacts.add(contact(u"Anna Berg", {{PhoneKind::Mobile, u"+4917612345678"}, {PhoneKind::Home, u"03012345"}}));
        contacts.add(contact(u"Ben Okafor", {{PhoneKind::Work, u"0891234567"}}));
        contacts.add(contact(u"Chloé Martin", {{PhoneKind::Home, u"0033145678901"}, {PhoneKind::Mobile, u"0033612345678"},
                                                {PhoneKind::Work, u"0033198765432"}}));
        contacts.add(contact(u"Dariusz Wiśniewski", {{PhoneKind::Mobile, u"+48601234567"}, {PhoneKind::Work, u"+48221234567"},
                                                      {PhoneKind::Home, u"+48229876543"}, {PhoneKind::Mobile, u"+48501112223"}}));
        contacts.add(contact(u"Emma Johansson", {{PhoneKind::Home, u"+4681234567"}}));
        ASSERT_EQ(contacts.save(), 1);
        QDir().mkpath(GALLERY_DIR);
    }
    // An optional fill step runs first, then 20 ms lets the dialog repaint before the grab. The
    // file name is name-theme.png, with an @Nx suffix when the pixel ratio is above 1, so a ratio
    // of 2 gives @2x.
    void shoot(oxDialog& dialog, int theme, const char* name, const std::function<void(HWND)>& fill = {})
    {
        runModal(dialog, [&](HWND w) {
            if (fill)
                fill(w);
            QTest::qWait(20);
            QImage shot = w->grab().toImage();
            QString scale = w->devicePixelRatioF() > 1.0 ? QString("@%1x").arg(w->devicePixelRatioF()) : QString();
            QString file = QString("%1/%2-%3%4.png").arg(GALLERY_DIR, name, QString::fromUtf16(themeName(theme).text()), scale);
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
            // Fills may leave the dialog open, so it is ended with 2 if it still has a handle.
            if (dialog.handle())
                EndDialog(dialog.handle(), 2);
        });
    }

    // Outlives every dialog the test creates, since login dialogs are handed only the raw pointer.
    std::unique_ptr<ProtectedFileStore> store;
};

TEST_F(Gallery, EveryDialogFilledInEveryTheme)
{
    writeToneWav(sound.dir() / "tone.wav", 440, 6000, 20);
    const std::u16string failure = u"Registration failed with the following error\r\n'Forbidden'.\r\n\r\n\r\nYour "
                                   u"credentials are invalid. Please check the spelling of your username and password. ";
    // Each dialog lives in its own block, so it is destroyed before the next one is built.
    for (int theme = 0; theme < themeCount(); ++theme) {
        const _theme_t& t = themeByIndex(theme);
        {
            LoginDialog d(u"sipservers.txt");
            d.setCredentialStore(store.get());
            d.setPreselectedDomain(u"sip.example.net");
            d.setTheme(t);
            shoot(d, theme, "login", [](HWND w) {
                pickRow(w->findChild<QListWidget*>("1030"), 1);
            });
        }
        {
            ContactsDialog d(u"contacts.txt", 1, nullptr);
            d.setTheme(t);
            shoot(d, theme, "contacts-list", [](HWND w) {
                pickRow(w->findChild<QListWidget*>("1062"), 2);
            });
        }
        {
            ContactsDialog d(u"contacts.txt", 1, nullptr);
            d.setTheme(t);
            shoot(d, theme, "contacts-add", [](HWND w) {
                // A double click opens the contact on the add page.
                pickRow(w->findChild<QListWidget*>("1062"), 3, true);
            });
        }
        {
            ConfigDialog d(&engine, &config);
            d.setTheme(t);
            // The playback stays alive through the whole shot, so the meter has a signal. The fill
            // step waits until the meter passes 5000 and then stops the test, leaving the bar
            // where it was.
            SoundRig::Playback mouth(sound, sound.dir() / "tone.wav");
            shoot(d, theme, "audio-settings", [](HWND w) {
                click(w, configMicrophoneTest);
                EXPECT_TRUE(QTest::qWaitFor([w] { return w->findChild<QProgressBar*>("1069")->value() > 5000; }, 20000));
                click(w, configMicrophoneTest);
            });
        }
        {
            FirstTimeDialog d;
            d.setTheme(t);
            shoot(d, theme, "first-time");
        }
        {
            AboutDialog d;
            d.setTheme(t);
            shoot(d, theme, "about");
        }
        {
            MessageDialog d(u"ZAVOLY - Registration", failure.c_str(), messageButtonsOk);
            d.setTheme(t);
            shoot(d, theme, "message");
        }
        {
            MessageDialog d(u"ZAVOLY", u"Do you want to remove this contact?", messageButtonsNoYesCancel);
            d.setTheme(t);
            shoot(d, theme, "message-yes-no");
        }
    }
}

}  // namespace
