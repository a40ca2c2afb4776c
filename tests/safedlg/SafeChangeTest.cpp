// The password of a safe protected by a typed password is changed by
// re-encrypting every entry: afterwards every entry opens with one password,
// the new one after a change, the old one after a change that could not
// finish. The safe file moves with its companion, and nothing is replaced or
// lost on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KTXLANG.h"
#include "KTXTOOLS.h"
#include "LSStr.h"
#include "SafeUnlockFixture.h"

using namespace safetest;
namespace ui = ktxtest::ui;

namespace {

// Checks two operations of the safe dialog: changing the password of a typed-password safe, and
// moving the safe file to another place. SafeChange adds helpers on top of SafeUnlockFixture.
// WriteTypedSafe fills a safe under kOld with numbered entries, OpenTyped opens it by answering
// the password prompt, and ChangePassword clicks the change button, answers the new-password
// dialog and waits until the safe dialog is usable again. SafeMove skips the UI unlock: its SetUp
// opens a certificate-protected safe through the dialog's members. Its MoveTo runs
// DoChangeTresorFile, picks the target in the save dialog and records any message box that
// follows.
constexpr char kOld[] = "old typed secret";
// Differs from kOld, so EntriesOpeningWith counts under the two passwords cannot overlap.
constexpr char kNew[] = "New typed secret";

EntryFields FieldsOf(int i)
{
    const std::string n = std::to_string(i);
    return {"user " + n, "password " + n, "https://" + n + ".example", "note " + n};
}

// "E01", "E02", ...: the list shows them in this order.
std::string NameOf(int i)
{
    // Holds "E", at least two digits and the terminator. For example, 5 gives E05 and 12 gives
    // E12; the zero padding makes text order match number order.
    char sz[16] = {};
    LSStrFormat(sz, sizeof(sz), "E%02d", i);
    return sz;
}

// Types a new password twice into the password change dialog and confirms.
ui::Action TypeNewPassword(const std::string& password)
{
    // Captures password by value because the action runs later, after TypeNewPassword has
    // returned.
    return [password](HWND hDlg) {
        // The first and second edit controls both get the same text, so the new password and its
        // repetition match.
        ui::Type(ui::FindControlByClass(hDlg, "Edit", 0), password);
        ui::Type(ui::FindControlByClass(hDlg, "Edit", 1), password);
        return ui::PressButton(hDlg, DLS_DLG_BTN_OK());
    };
}

// Fixture for the password-change tests. Each test starts after the base SetUp and a
// ChooseCertificate call.
class SafeChange : public SafeUnlockFixture {
protected:
    void SetUp() override
    {
        SafeUnlockFixture::SetUp();
        ChooseCertificate();
    }

    // A typed-password safe with entries E01..E<n>.
    void WriteTypedSafe(int n)
    {
        std::vector<SafeEntry> entries;
        for (int i = 1; i <= n; ++i) entries.push_back({NameOf(i), FieldsOf(i)});
        // Written under kOld in the LSVER300 layout with LS_CRYPT_LEGACY, the typed-password kind
        // that these tests change.
        WriteSafe(entries, kOld, "LSVER300", LS_CRYPT_LEGACY);
    }

    // Opens the typed-password safe with pszPassword and runs action in the
    // shown dialog (from a helper thread); then closes it.
    void OpenTyped(const char* pszPassword, const std::function<void(HWND)>& action)
    {
        // A fresh dialog for each opening. The prompt's Answer is created before Open so it is
        // ready when Open raises the password question.
        Recreate();
        ui::Answer password({"TfrmInputPassword"}, ui::TypeAndPress(pszPassword, DLS_DLG_BTN_OK()));
        bool bCancel = false;
        Open(&bCancel, [&](HWND hDlg) {
            action(hDlg);
            // Pressing the close button is what ends Open, so the test's action has finished
            // before the dialog closes.
            return ui::PressButton(hDlg, DLS_BTN_SCHLIESSEN());
        });
        // Wait shows the prompt was actually answered; m_bShown shows the dialog got past it and
        // appeared.
        EXPECT_TRUE(password.Wait());
        EXPECT_TRUE(m_bShown);
    }

    // Clicks the change password button of the shown dialog and gives the
    // new password; returns when the dialog is usable again.
    void ChangePassword(HWND hDlg, const std::string& password)
    {
        // Armed before the click because the change dialog appears while the click is handled.
        // PostClick returns at once, so this thread stays free to wait.
        ui::Answer dialog({"TfrmInputPasswordChange"}, TypeNewPassword(password));
        ui::PostClick(m_pDlg->btnChangePassword->Handle());
        EXPECT_TRUE(dialog.Wait(20000));
        // Running: the dialog is disabled until the change is done.
        for (int i = 0; i < 600; ++i) {
            Sleep(50);
            if (IsWindowEnabled(hDlg) && !ui::FindTopWindow({"TfrmDlgProgress"}) &&
                !ui::FindTopWindow({"TfrmInputPasswordChange"}))
                break;
        }
        Sleep(200);
    }

};

// ---------------------------------------------------------------------------
// Password change
// ---------------------------------------------------------------------------

TEST_F(SafeChange, AChangedPasswordOpensEveryEntryAndTheOldOneNone)
{
    // Twelve entries, so both names below and above E09 take part.
    constexpr int kCount = 12;
    WriteTypedSafe(kCount);
    // Typed into E05 but not stored before the change starts; the last check expects these values,
    // not FieldsOf(5).
    const EntryFields edited = {"edited", "just typed", "https://edited.example", "typed before the change"};
    bool bOffered = false;
    std::vector<std::string> menu;
    OpenTyped(kOld, [&](HWND hDlg) {
        // The button must be visible for a typed-password safe. Asking the context menu for an
        // item that does not exist only serves to collect its item texts into menu.
        bOffered = IsWindowVisible(m_pDlg->btnChangePassword->Handle()) != FALSE;
        ui::ChooseContextMenuItem(m_pDlg->lstvBezeichnung->Handle(), "no such item", &menu);
        // An edit not stored yet goes along.
        Select(NameOf(5));
        TypeFields(edited);
        ChangePassword(hDlg, kNew);
    });
    EXPECT_TRUE(bOffered);
    // The context menu must also offer the password change.
    EXPECT_NE(std::find(menu.begin(), menu.end(), DLS_PUM_CHANGEPASSWORD()), menu.end());
    EXPECT_NE(Log().find(DLS_LOG_PASSWORDCHANGED()), std::string::npos) << Log();

    // All 12 entries open with kNew and none with kOld, so no entry was left under the old
    // password.
    EXPECT_EQ(EntriesOpeningWith(kNew, LS_CRYPT_LEGACY), kCount);
    EXPECT_EQ(EntriesOpeningWith(kOld, LS_CRYPT_LEGACY), 0);
    EXPECT_EQ(SafeRoot(), "LSVER300") << "still a typed-password safe";

    // The next opening asks for the new password and shows every value.
    std::vector<EntryFields> read;
    OpenTyped(kNew, [&](HWND) {
        // The first entry, the edited fifth one and the last one.
        for (int i : {1, 5, kCount}) {
            Select(NameOf(i));
            read.push_back(ShownFields());
        }
    });
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], FieldsOf(1));
    EXPECT_EQ(read[1], edited);
    EXPECT_EQ(read[2], FieldsOf(kCount));
}

// A change that meets one entry it cannot re-encrypt must leave the file untouched and report that
// entry once.
TEST_F(SafeChange, AChangeStoppedByOneEntryLeavesEveryEntryUnderTheOldPassword)
{
    struct Case {
        const char* pszName;
        bool bOtherKey;   // else: its stored text changed outside the program
    };
    // Entry 30 either was encrypted under a different password, or keeps its stored hash while its
    // text is altered.
    const Case cases[] = {{"an entry under another password", true}, {"an entry changed outside", false}};
    // Fifty entries with the damaged one in the middle, so undamaged entries exist on both sides
    // of it.
    constexpr int kCount = 50;
    constexpr int kDamaged = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The 30th entry's element, made first on its own.
        Recreate();
        // A one-entry safe is written first only to obtain an element for E30 in the form this
        // case needs.
        WriteSafe({{NameOf(kDamaged), FieldsOf(kDamaged)}}, c.bOtherKey ? "another password" : kOld, "LSVER300",
                  LS_CRYPT_LEGACY);
        Element damaged = SafeElements().at(0);
        // Flips the 11th character so the text always differs from what its hash was made for: A
        // becomes B, and anything else becomes A.
        if (!c.bOtherKey) damaged.text[10] = damaged.text[10] == 'A' ? 'B' : 'A';
        Recreate();
        // Then the real 50-entry safe under kOld, which replaces the one-entry safe.
        WriteTypedSafe(kCount);
        {
            TXmlAPI doc(m_pOwner);
            ASSERT_TRUE(doc.Init(m_safe.c_str()));
            // Index kDamaged - 1, here 29, is the 30th element; its tag under the LSVER300 root is
            // the path that gets overwritten.
            const std::string path = "LSVER300." + SafeElements().at(kDamaged - 1).tag;
            // Both the damaged text and its hash attribute replace the good ones before the file
            // is written back.
            ASSERT_TRUE(doc.PPPS(path.c_str(), damaged.text.c_str()));
            ASSERT_TRUE(doc.PutAtt(path.c_str(), "hash", damaged.hash.c_str()));
            ASSERT_TRUE(doc.Write(m_safe.c_str(), nullptr));
        }
        // Snapshot used to prove that the failed change rewrote nothing.
        const std::string before = SafeBytes();

        std::string told;
        OpenTyped(kOld, [&](HWND hDlg) {
            // Closes message boxes while the change runs and collects their text. Stop ends the
            // collecting before Texts is read.
            BoxCloser boxes;
            ChangePassword(hDlg, kNew);
            boxes.Stop();
            told = boxes.Texts();
        });
        EXPECT_NE(told.find(DLS_TXT_PASSWORD_NOT_CHANGED()), std::string::npos) << told;
        // The report names the entry in quotes, here "E30".
        EXPECT_NE(told.find("\"" + NameOf(kDamaged) + "\""), std::string::npos) << told;
        // The second search starts one past the first hit and must find nothing, so the message
        // appears exactly once.
        EXPECT_EQ(told.find(DLS_TXT_PASSWORD_NOT_CHANGED(), told.find(DLS_TXT_PASSWORD_NOT_CHANGED()) + 1),
                  std::string::npos)
            << "told once";
        EXPECT_EQ(SafeBytes(), before) << "not one entry rewritten";
        // At least 49 entries still open with kOld; the damaged one is not counted on, since it
        // may open with neither password.
        EXPECT_GE(EntriesOpeningWith(kOld, LS_CRYPT_LEGACY), kCount - 1);
    }
}

TEST_F(SafeChange, TheSamePasswordRewritesNothingAndAnEmptySafeChangesToo)
{
    // A safe with 3 entries, then an empty one; both passes must succeed.
    for (const int nCount : {3, 0}) {
        SCOPED_TRACE(nCount);
        Recreate();
        WriteTypedSafe(nCount);
        const std::string before = SafeBytes();
        // The dialog is set up through its members instead of the UI: path, mode, password, pass
        // sequence, XML and list.
        char szPath[LS_PATH_SIZE] = {};
        LSStrCopy(szPath, sizeof(szPath), m_safe.c_str());
        m_pDlg->pszSafeFile = szPath;
        m_pDlg->nCryptMode = LS_CRYPT_LEGACY;
        LSStrCopy(m_pDlg->szPassword, sizeof(m_pDlg->szPassword), kOld);
        ASSERT_TRUE(m_pDlg->DoLoadPassSequenz(kOld));
        ASSERT_TRUE(m_pDlg->pXml->Init(szPath));
        ASSERT_TRUE(m_pDlg->DoListSafe());

        // Changing to the same password returns true and leaves the file byte for byte as it was.
        EXPECT_TRUE(m_pDlg->DoEncTresorWithNewPassword(m_pDlg->szPassword, kOld, false));
        EXPECT_EQ(SafeBytes(), before);
        // A real change: the stored password becomes kNew, and all nCount entries open with it,
        // zero included.
        EXPECT_TRUE(m_pDlg->DoEncTresorWithNewPassword(m_pDlg->szPassword, kNew, false));
        EXPECT_STREQ(m_pDlg->szPassword, kNew);
        EXPECT_EQ(EntriesOpeningWith(kNew, LS_CRYPT_LEGACY), nCount);
        // szPath lives in this loop pass, so the dialog's pointer to it is cleared before it goes
        // out of scope.
        m_pDlg->pszSafeFile = nullptr;
    }
}

TEST_F(SafeChange, ACertificateProtectedSafeOffersNoPasswordChange)
{
    // WriteSafe without password or version arguments, unlike the typed-password safes above.
    WriteSafe({{"Alpha", FieldsOf(1)}});
    Recreate();
    // Starts true, so the check below passes only if the callback really found the button hidden.
    bool bOffered = true;
    std::vector<std::string> menu;
    bool bCancel = false;
    Open(&bCancel, [&](HWND hDlg) {
        bOffered = IsWindowVisible(m_pDlg->btnChangePassword->Handle()) != FALSE;
        ui::ChooseContextMenuItem(m_pDlg->lstvBezeichnung->Handle(), "no such item", &menu);
        return ui::PressButton(hDlg, DLS_BTN_SCHLIESSEN());
    });
    EXPECT_TRUE(m_bShown);
    EXPECT_FALSE(bOffered);
    // A non-empty menu shows the context menu was read, so the missing change item means
    // something.
    EXPECT_FALSE(menu.empty());
    EXPECT_EQ(std::find(menu.begin(), menu.end(), DLS_PUM_CHANGEPASSWORD()), menu.end());
}

// ---------------------------------------------------------------------------
// Safe file change
// ---------------------------------------------------------------------------

class SafeMove : public SafeChange {
protected:
    // Opens a one-entry safe without the UI: the path buffer is the member m_szPath, so the
    // dialog's pointer stays valid for the whole test.
    void SetUp() override
    {
        SafeChange::SetUp();
        WriteSafe({{"Alpha", FieldsOf(1)}});
        LSStrCopy(m_szPath, sizeof(m_szPath), m_safe.c_str());
        m_pDlg->pszSafeFile = m_szPath;
        char szPassword[TfrmDlgSafe::CERT_PASSWORD_SIZE] = {};
        ASSERT_TRUE(m_pDlg->DoGetCertPassword(szPassword, false));
        LSStrCopy(m_pDlg->szPassword, sizeof(m_pDlg->szPassword), szPassword);
        // The local copy of the certificate password is wiped once the dialog holds its own copy.
        SecureZeroMemory(szPassword, sizeof(szPassword));
        ASSERT_TRUE(m_pDlg->pXml->Init(m_szPath));
        LSStrCopy(m_pDlg->szCaption, sizeof(m_pDlg->szCaption), "KTSafe");
        ShowAndStart();
    }
    void TearDown() override
    {
        // The dialog points into m_szPath, so the pointer is cleared before the base TearDown
        // runs.
        if (m_pDlg) m_pDlg->pszSafeFile = nullptr;
        SafeChange::TearDown();
    }

    // Reads the safe path stored through TVornixReg, to check that a move updates it.
    std::string ConfiguredSafe()
    {
        char sz[LS_PATH_SIZE] = {};
        TVornixReg::QOVGetVornixSafe(m_pOwner, sz);
        return sz;
    }

    // Runs the change, choosing target in the save dialog; a message box
    // that follows is confirmed and its text goes to pTold (with its caption
    // first). No box is expected when pTold is null.
    bool MoveTo(const std::string& target, std::string* pTold = nullptr)
    {
        // All three answers are armed before DoChangeTresorFile, which shows the save dialog and
        // perhaps a box while running. Each matches a #32770 window by caption, and the boxes are
        // given up to 20 seconds.
        ui::Answer chooser({"#32770", DLS_TXT_SAVEDLG_TRESOR()}, ui::ChooseFile(target));
        ui::Answer notice({"#32770", DLS_MSGBOX_CAPTION_NOTICE()}, ui::PressId(IDOK), 20000);
        ui::Answer error({"#32770", DLS_MSGBOX_CAPTION_ERROR()}, ui::PressId(IDOK), 20000);
        const bool bResult = m_pDlg->DoChangeTresorFile();
        EXPECT_TRUE(chooser.Wait());
        // Gives a box that appears late time to be answered before Answered is read.
        ui::Pump(300);
        const bool bNotice = notice.Answered();
        const bool bError = error.Answered();
        if (pTold) {
            // Exactly one of the two boxes must have appeared.
            EXPECT_TRUE(bNotice != bError) << "told once";
            *pTold = bNotice ? std::string(DLS_MSGBOX_CAPTION_NOTICE()) + "\n" + notice.Text()
                             : std::string(DLS_MSGBOX_CAPTION_ERROR()) + "\n" + error.Text();
        } else {
            // A move expected to go quietly shows no box; any box text that did appear goes into
            // the failure output.
            EXPECT_FALSE(bNotice || bError) << notice.Text() << error.Text();
        }
        return bResult;
    }

    // Safe path buffer the dialog points to; a move rewrites it, as the tests check.
    char m_szPath[LS_PATH_SIZE] = {};
};

TEST_F(SafeMove, TheSafeFileMovesWithItsCompanionAndEverythingFollows)
{
    // The second pass moves from where the first pass left the safe, because from is read from
    // m_szPath again.
    for (const bool bCompanion : {false, true}) {
        SCOPED_TRACE(bCompanion ? "with a companion" : "alone");
        const std::string from = m_szPath;
        // Replaces the last four characters with .xmk, so Safe.xml gives Safe.xmk.
        const std::string fromCompanion = from.substr(0, from.size() - 4) + ".xmk";
        if (bCompanion) ASSERT_TRUE(ktxtest::WriteFileBytes(fromCompanion, "companion bytes"));
        const std::string bytes = ktxtest::ReadFileBytes(from);
        // A separate folder for each pass, because both passes use the same file name Renamed.xml.
        const std::string folder = m_dir.File(bCompanion ? "moved b" : "moved a");
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string target = folder + "\\Renamed.xml";

        // No box is expected on a successful move.
        EXPECT_TRUE(MoveTo(target));
        EXPECT_FALSE(ktxtest::FileExists(from));
        EXPECT_EQ(ktxtest::ReadFileBytes(target), bytes);
        EXPECT_EQ(std::string(m_szPath), target);
        EXPECT_EQ(ConfiguredSafe(), target);
        EXPECT_NE(m_pDlg->Caption().find("Renamed"), std::string::npos) << m_pDlg->Caption();
        if (bCompanion) {
            EXPECT_FALSE(ktxtest::FileExists(fromCompanion));
            EXPECT_EQ(ktxtest::ReadFileBytes(folder + "\\Renamed.xmk"), "companion bytes");
        }
        // The next change is written to the new place.
        ASSERT_TRUE(m_pDlg->DoAddSafe("Beta"));
        EXPECT_NE(ktxtest::ReadFileBytes(target).find("Beta"), std::string::npos);
        EXPECT_FALSE(ktxtest::FileExists(from));
    }
}

TEST_F(SafeMove, NothingIsReplacedOrLostWhenTheMoveCannotBeDone)
{
    const std::string from = m_szPath;
    const std::string bytes = ktxtest::ReadFileBytes(from);
    ASSERT_TRUE(ktxtest::WriteFileBytes(m_dir.File("Safe.xmk"), "companion"));
    ASSERT_TRUE(ktxtest::WriteFileBytes(m_dir.File("Taken.xml"), "someone else's file"));
    ASSERT_TRUE(ktxtest::WriteFileBytes(m_dir.File("Partner.xmk"), "someone else's companion"));
    // 256 characters in all: one more than the safe path buffer keeps.
    const std::string longName(256 - m_dir.Path().size() - 1 - 4, 'n');

    struct Case {
        const char* pszName;
        std::string target;
        const char* pszTold;   // the notice's text, or null for a failure message
    };
    char szTaken[LS_TEXT_SIZE] = {};
    // The expected texts are formatted the same way the dialog formats its notice, using the
    // occupied path or the 255 limit.
    LSStrFormat(szTaken, sizeof(szTaken), DLS_TXT_SAFEFILE_EXISTS(), m_dir.File("Taken.xml").c_str());
    char szPartner[LS_TEXT_SIZE] = {};
    LSStrFormat(szPartner, sizeof(szPartner), DLS_TXT_SAFEFILE_EXISTS(), m_dir.File("Partner.xmk").c_str());
    char szTooLong[LS_TEXT_SIZE] = {};
    LSStrFormat(szTooLong, sizeof(szTooLong), DLS_TXT_SAFEPATH_TOOLONG(), 255);
    // The second case is refused because the target's companion name, Partner.xmk, is already
    // taken, though Partner.xml is free.
    const Case cases[] = {
        {"another file of that name", m_dir.File("Taken.xml"), szTaken},
        {"another file of the companion's name", m_dir.File("Partner.xml"), szPartner},
        {"a path too long to keep", m_dir.File(longName + ".xml"), szTooLong},
        {"a folder that is not there", m_dir.File("no such folder\\Safe.xml"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string told;
        const bool bResult = MoveTo(c.target, &told);
        if (c.pszTold) {
            // These refusals come as a notice and still return true.
            EXPECT_TRUE(bResult) << "a refusal the user can act on is no failure";
            EXPECT_EQ(told.find(DLS_MSGBOX_CAPTION_NOTICE()), 0u) << told;
            EXPECT_NE(told.find(c.pszTold), std::string::npos) << told;
        } else {
            // A missing folder is a real failure: the call returns false and shows the error
            // caption.
            EXPECT_FALSE(bResult);
            EXPECT_EQ(told.find(DLS_MSGBOX_CAPTION_ERROR()), 0u) << told;
            // What was not done and why, in the user's words, then the fixed text.
            char szMoved[LS_TEXT_SIZE] = {};
            LSStrFormat(szMoved, sizeof(szMoved), DLS_TXT_FAILED_MOVE(), from.c_str(), c.target.c_str());
            // The user-facing sentence must come before the fixed text naming the failed method.
            const std::string sentence = std::string(szMoved) + " " + DLS_TXT_CAUSE_NOT_REACHABLE();
            const size_t nSentence = told.find(sentence);
            EXPECT_NE(nSentence, std::string::npos) << told;
            EXPECT_LT(nSentence, told.find("TfrmDlgSafe::DoChangeTresorFile failed!")) << told;
        }
        // After every case, all files keep their bytes, Partner.xml is never made, and both the
        // dialog's path and the configured path still point to the old place.
        EXPECT_EQ(ktxtest::ReadFileBytes(from), bytes);
        EXPECT_EQ(ktxtest::ReadFileBytes(m_dir.File("Safe.xmk")), "companion");
        EXPECT_EQ(ktxtest::ReadFileBytes(m_dir.File("Taken.xml")), "someone else's file");
        EXPECT_EQ(ktxtest::ReadFileBytes(m_dir.File("Partner.xmk")), "someone else's companion");
        EXPECT_FALSE(ktxtest::FileExists(m_dir.File("Partner.xml")));
        EXPECT_EQ(std::string(m_szPath), from);
        EXPECT_EQ(ConfiguredSafe(), from);
    }
}

}  // namespace
