// The list view: sorted rows, selection events in order, find by caption,
// in-place editing whose handler decides the final caption, deletion,
// scrolling and the cursor.
#include <gtest/gtest.h>

#include "ToolkitFixture.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// Captions reads the toolkit's item objects, and NativeCaptions reads the window's rows; tests
// compare the two so that model and control must agree.
std::vector<std::string> Captions(TListView* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->Items()->Count(); ++i) out.push_back(list->Items()->Item(i)->Caption());
    return out;
}

std::vector<std::string> NativeCaptions(HWND hList)
{
    std::vector<std::string> out;
    for (int i = 0; i < ui::ListCount(hList); ++i) out.push_back(ui::ListItemText(hList, i));
    return out;
}

// Shows the form and clears its log, so each test sees only the "lstvNamen.Event:caption,flag"
// entries it causes itself.
class ListViewTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ShowForm();
        list = form->lstvNamen;
        hList = list->Handle();
        form->ClearLog();
    }
    TListView* list = nullptr;
    HWND hList = nullptr;
};

TEST_F(ListViewTest, RowsAreSortedByCaptionIgnoringCase)
{
    std::vector<std::string> sorted{"Alpha", "Bravo", "charlie", "delta"};
    EXPECT_EQ(Captions(list), sorted);
    EXPECT_EQ(NativeCaptions(hList), sorted);
    TListItem* p = list->Items()->Add("beta");
    // Index 1 shows that case is ignored: byte order would put "beta" after "Bravo", since 'b'
    // follows 'B'.
    EXPECT_EQ(p->Index(), 1);
    EXPECT_EQ(p->Caption(), "beta");
    EXPECT_NE(GetWindowLongPtrA(hList, GWL_STYLE) & LVS_SHOWSELALWAYS, 0) << "selection kept visible";
    EXPECT_EQ(GetWindowLongPtrA(hList, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
}

TEST_F(ListViewTest, SelectionReportsTheLosingItemFirstThenTheGainingItem)
{
    // As the user's clicks do it.
    ASSERT_TRUE(ui::SelectListItem(hList, 0));
    // Starting with no selection, a click logs only the gain (flag 1).
    EXPECT_EQ(form->log, (std::vector<std::string>{"lstvNamen.SelectItem:Alpha,1"}));
    form->ClearLog();
    ASSERT_TRUE(ui::SelectListItem(hList, 2));
    // Moving the selection logs Alpha's loss (flag 0) before charlie's gain.
    EXPECT_EQ(form->log, (std::vector<std::string>{"lstvNamen.SelectItem:Alpha,0", "lstvNamen.SelectItem:charlie,1"}));
    EXPECT_EQ(list->Selected()->Caption(), "charlie");

    // And from code.
    form->ClearLog();
    list->Items()->Item(3)->SetSelected(true);
    EXPECT_EQ(form->log, (std::vector<std::string>{"lstvNamen.SelectItem:charlie,0", "lstvNamen.SelectItem:delta,1"}));
    form->ClearLog();
    list->Items()->Item(3)->SetSelected(true);
    EXPECT_TRUE(form->log.empty()) << "no change, no event";
    // Clearing the selection logs only the loss, and no gain follows.
    list->SetSelected(nullptr);
    EXPECT_EQ(form->log, (std::vector<std::string>{"lstvNamen.SelectItem:delta,0"}));
    EXPECT_EQ(list->Selected(), nullptr);
}

TEST_F(ListViewTest, FindCaptionIgnoresCaseOverWholeCaptions)
{
    EXPECT_EQ(list->FindCaption(0, "CHARLIE")->Caption(), "charlie");
    EXPECT_EQ(list->FindCaption(0, "charli"), nullptr) << "whole captions only";
    EXPECT_EQ(list->FindCaption(0, "charli", true)->Caption(), "charlie");
    EXPECT_EQ(list->FindCaption(0, "nobody"), nullptr);
    // Starting at index 3 (delta) without the last two flags, the search does not reach Alpha at
    // index 0; with them it does.
    EXPECT_EQ(list->FindCaption(3, "alpha"), nullptr);
    EXPECT_EQ(list->FindCaption(3, "alpha", false, true, true)->Caption(), "Alpha");
}

TEST_F(ListViewTest, InPlaceEditTakesTheCaptionTheHandlerLeaves)
{
    // Accepted: the row shows the new caption, in sorted place.
    ASSERT_TRUE(ui::BeginListEdit(hList, 0));
    EXPECT_TRUE(list->IsEditing());
    ASSERT_TRUE(ui::FinishListEdit(hList, "Zulu"));
    EXPECT_EQ(form->Count("lstvNamen.Edited:Alpha->Zulu"), 1);
    // Alpha, renamed to Zulu, moves to the end, so row 0 becomes Bravo for the steps below.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Bravo", "charlie", "delta", "Zulu"}));
    EXPECT_EQ(NativeCaptions(hList), Captions(list));

    // The handler keeps the old caption.
    list->OnEdited = [](TObject*, TListItem* item, std::string& caption) { caption = item->Caption(); };
    TListItem* bravo = list->Items()->Item(0);
    ASSERT_TRUE(ui::BeginListEdit(hList, 0));
    ASSERT_TRUE(ui::FinishListEdit(hList, "Yankee"));
    EXPECT_EQ(bravo->Caption(), "Bravo");
    EXPECT_EQ(ui::ListItemText(hList, 0), "Bravo");

    // The handler changes it to something else.
    list->OnEdited = [](TObject*, TListItem*, std::string& caption) { caption = "Echo"; };
    ASSERT_TRUE(ui::BeginListEdit(hList, 0));
    ASSERT_TRUE(ui::FinishListEdit(hList, "ignored"));
    // The row being edited is Bravo; the handler's "Echo", not the typed text, is stored and
    // sorted between delta and Zulu.
    EXPECT_EQ(NativeCaptions(hList), (std::vector<std::string>{"charlie", "delta", "Echo", "Zulu"}));

    // Escape: no event, caption unchanged.
    int calls = 0;
    list->OnEdited = [&](TObject*, TListItem*, std::string&) { ++calls; };
    ASSERT_TRUE(ui::BeginListEdit(hList, 0));
    // The false argument ends the edit as Escape does, so the handler must not run and row 0 must
    // keep charlie.
    ASSERT_TRUE(ui::FinishListEdit(hList, "", false));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ui::ListItemText(hList, 0), "charlie");
}

TEST_F(ListViewTest, EditHandlerMayAskTheUserWhileTheEditEnds)
{
    // The rename check shows a notice and keeps the old name.
    list->OnEdited = [](TObject*, TListItem* item, std::string& caption) {
        Application->MessageBox("The name exists already.", nullptr, MB_OK | MB_ICONINFORMATION);
        caption = item->Caption();
    };
    // The answerer is set up before the edit, because the handler's message box blocks until a
    // dialog of class #32770 is closed with IDOK.
    ui::Answer answer({"#32770"}, ui::PressId(IDOK));
    ASSERT_TRUE(list->Items()->Item(1)->EditCaption());
    ASSERT_TRUE(ui::FinishListEdit(hList, "alpha"));
    ASSERT_TRUE(answer.Wait());
    EXPECT_NE(answer.Text().find("exists already"), std::string::npos);
    // The handler kept Bravo's caption, so the typed "alpha" leaves the rows as they started.
    EXPECT_EQ(NativeCaptions(hList), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    EXPECT_FALSE(list->IsEditing());
}

TEST_F(ListViewTest, DeletingRowsFreesThemAndKeepsTheRest)
{
    int deletions = 0;
    list->OnDeletion = [&](TObject*, TListItem*) { ++deletions; };
    TListItem* bravo = list->FindCaption(0, "bravo");
    ASSERT_NE(bravo, nullptr);
    bravo->Delete();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"Alpha", "charlie", "delta"}));
    EXPECT_EQ(list->FindCaption(0, "bravo"), nullptr);
    list->Items()->Delete(0);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"charlie", "delta"}));
    list->Items()->Clear();
    EXPECT_EQ(list->Items()->Count(), 0);
    // One for bravo, one for Delete(0), and two for the rows Clear removes (charlie and delta)
    // make 4.
    EXPECT_EQ(deletions, 4);
}

// The list answers for its rows without asking the window row by row: after
// every kind of change the rows it reports are the window's rows, in the
// window's order, each with its own object.
TEST_F(ListViewTest, RowsReportedAreTheWindowsRowsAfterEveryKindOfChange)
{
    auto agree = [&](const char* pszAfter) {
        SCOPED_TRACE(pszAfter);
        EXPECT_EQ(Captions(list), NativeCaptions(hList));
        for (int i = 0; i < list->Items()->Count(); ++i) {
            LVITEMA lvi{};
            lvi.mask = LVIF_PARAM;
            lvi.iItem = i;
            ASSERT_TRUE(SendMessageA(hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&lvi)));
            // Each native row's lParam must point to the object at the same index, and that
            // object's Index() must agree.
            EXPECT_EQ(reinterpret_cast<TListItem*>(lvi.lParam), list->Items()->Item(i)) << i;
            EXPECT_EQ(list->Items()->Item(i)->Index(), i);
        }
    };
    // Equal captions keep the order they came in; each lands after its equals.
    TListItem* first = list->Items()->Add("echo");
    TListItem* second = list->Items()->Add("ECHO");
    list->Items()->Add("Able");
    list->Items()->Add("zulu");
    agree("adding");
    // "echo" and "ECHO" are equal when case is ignored, so the later one lands directly after the
    // earlier one.
    EXPECT_EQ(first->Index() + 1, second->Index());
    // A renamed row moves to its new place, and only it moves.
    first->SetCaption("aardvark");
    agree("a rename to the top");
    EXPECT_EQ(first->Index(), 0);
    second->SetCaption("zz top");
    agree("a rename to the end");
    EXPECT_EQ(second->Index(), list->Items()->Count() - 1);
    list->FindCaption(0, "charlie")->SetCaption("Charlie");
    agree("a rename in place");
    list->FindCaption(0, "delta")->Delete();
    list->Items()->Delete(0);
    agree("deleting");
    // Unsorted, rows go to the end; sorting again puts them in order.
    list->SetSortType(stNone);
    list->Items()->Add("Baker");
    EXPECT_EQ(list->Items()->Item(list->Items()->Count() - 1)->Caption(), "Baker");
    agree("adding unsorted");
    list->SetSortType(stText);
    agree("sorting again");
    std::vector<std::string> sorted = Captions(list);
    // Checked with the same case-ignoring comparison that the list sorts by.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    })) << ::testing::PrintToString(sorted);
    list->Items()->Clear();
    agree("clearing");
    EXPECT_EQ(ui::ListCount(hList), 0);
}

TEST_F(ListViewTest, MakeVisibleScrollsARowIntoView)
{
    list->Items()->BeginUpdate();
    // Sixty rows are added between BeginUpdate and EndUpdate, enough that the last row starts out
    // of view.
    for (int i = 0; i < 60; ++i) list->Items()->Add("row " + std::to_string(100 + i));
    list->Items()->EndUpdate();
    TListItem* last = list->Items()->Item(list->Items()->Count() - 1);
    EXPECT_EQ(SendMessageA(hList, LVM_GETTOPINDEX, 0, 0), 0);
    last->MakeVisible();
    ui::Pump(20);
    int top = static_cast<int>(SendMessageA(hList, LVM_GETTOPINDEX, 0, 0));
    int perPage = static_cast<int>(SendMessageA(hList, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_GT(top, 0);
    // The view has scrolled, and the last row lies within the rows from the top index to one page
    // further.
    EXPECT_GE(top + perPage, last->Index() + 1);
}

TEST_F(ListViewTest, CursorChangesWhileBusy)
{
    list->SetCursor(crHourGlass);
    // Sending WM_SETCURSOR with HTCLIENT makes the control set the cursor as if the mouse were
    // over it. LoadCursor with a null instance returns the system's shared cursor, so the handles
    // can be compared.
    SendMessageA(hList, WM_SETCURSOR, reinterpret_cast<WPARAM>(hList), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
    list->SetCursor(crDefault);
    SendMessageA(hList, WM_SETCURSOR, reinterpret_cast<WPARAM>(hList), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
}

}  // namespace
