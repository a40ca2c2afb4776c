/*
 * Test helpers that check what a window shows: icons read through GDI into pixel vectors, a scan
 * of a screen capture for the caption icon, rectangle checks, and a layout check of a dialog's
 * child controls. An icon's colour and mask bitmaps come from GetIconInfo, are turned into
 * top-down 32-bit pixels by BitmapPixels, and are joined, so two icons compare equal only when
 * both bitmaps match. For the caption check, the icon is drawn over black and over white to find
 * the pixels it covers fully. Those pixels are then matched with Near at each offset near the
 * top-left corner of the captured window. ChildLayoutProblems maps the visible children into
 * client coordinates, then tests bounds, overlaps and, through TextNeeds, whether each text fits.
 */
#include "WindowLook.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "UiDriver.h"

namespace ktxtest {
namespace look {

namespace {

// Every pixel of a bitmap as 32-bit colour, rows top down.
std::vector<uint32_t> BitmapPixels(HBITMAP hBmp)
{
    // Returns an empty vector for a null handle, an unreadable or zero-sized bitmap, or when
    // GetDIBits converts fewer rows than the bitmap has; callers treat empty as failure.
    std::vector<uint32_t> pixels;
    BITMAP bm{};
    if (!hBmp || !GetObjectA(hBmp, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return pixels;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for top-down rows, so pixel (x, y) sits at y * width + x; 32 bits per
    // pixel gives one uint32_t per pixel whatever the bitmap's own depth.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    pixels.resize(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    HDC hdc = GetDC(nullptr);
    int rows = GetDIBits(hdc, hBmp, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, hdc);
    // A partial read is dropped so that half-filled pixel data is never compared.
    if (rows != bm.bmHeight) pixels.clear();
    return pixels;
}

// The icon drawn over a plain background, 0x00RRGGBB, rows top down.
std::vector<uint32_t> DrawnOver(HICON hIcon, int cx, int cy, COLORREF background)
{
    // Returns an empty vector when the DIB section cannot be created; otherwise cx * cy pixels in
    // the same top-down order as BitmapPixels.
    std::vector<uint32_t> pixels;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    // A DIB section hands back pBits, a direct pointer to the pixels GDI draws into, so no
    // GetDIBits call is needed afterwards.
    HBITMAP hBmp = CreateDIBSection(hScreen, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (hBmp && pBits) {
        HGDIOBJ hOld = SelectObject(hMem, hBmp);
        RECT rc{0, 0, cx, cy};
        HBRUSH hBrush = CreateSolidBrush(background);
        FillRect(hMem, &rc, hBrush);
        DeleteObject(hBrush);
        // DI_NORMAL applies the mask as well as the colour, so pixels the icon leaves transparent
        // keep the background colour.
        DrawIconEx(hMem, 0, 0, hIcon, cx, cy, 0, nullptr, DI_NORMAL);
        // GDI may batch drawing calls; flushing before pBits is read makes the copy include the
        // icon.
        GdiFlush();
        const uint32_t* px = static_cast<const uint32_t*>(pBits);
        pixels.assign(px, px + static_cast<size_t>(cx) * static_cast<size_t>(cy));
        // The top byte is not part of the RGB colour; clearing it lets pixels drawn over different
        // backgrounds compare by colour alone.
        for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
        // The bitmap is selected out again before DeleteObject, because GDI does not delete a
        // bitmap that is still selected into a DC.
        SelectObject(hMem, hOld);
    }
    if (hBmp) DeleteObject(hBmp);
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    return pixels;
}

// Compares the three colour bytes at shifts 0, 8 and 16 and ignores the top byte. With tolerance
// 24, 0x00FF0000 and 0x00E70000 differ by 24 and pass, while 0x00FF0000 and 0x00E00000 differ by
// 31 and fail.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// EnumResourceNames callback: it stores the first name in the std::string passed through lParam,
// and returning FALSE stops the enumeration there. An integer ID is written as "#n", a string form
// the resource functions accept as a name.
BOOL CALLBACK TakeFirst(HMODULE, LPCSTR, LPSTR pszName, LONG_PTR lParam)
{
    auto* pName = reinterpret_cast<std::string*>(lParam);
    *pName = IS_INTRESOURCE(pszName) ? "#" + std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(pszName)))
                                     : std::string(pszName);
    return FALSE;
}

// Formats a rectangle for failure messages as, for example, "(0,0)-(100,50)".
std::string Describe(const RECT& rc)
{
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + ")-(" + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom) + ")";
}

}  // namespace

// The colour pixels come first and the mask pixels follow. An icon with no colour bitmap yields
// its mask alone, and an unreadable mask makes the whole result empty.
std::vector<uint32_t> IconBits(HICON hIcon)
{
    std::vector<uint32_t> bits;
    ICONINFO ii{};
    if (!hIcon || !GetIconInfo(hIcon, &ii)) return bits;
    bits = BitmapPixels(ii.hbmColor);
    std::vector<uint32_t> mask = BitmapPixels(ii.hbmMask);
    // GetIconInfo creates these bitmaps for the caller, so both are deleted here once their pixels
    // have been copied.
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    if (mask.empty()) return std::vector<uint32_t>();
    bits.insert(bits.end(), mask.begin(), mask.end());
    return bits;
}

// Uses the colour bitmap's size when there is one. Otherwise it uses half the mask's height, so a
// 32x64 mask gives 32x32.
SIZE IconSize(HICON hIcon)
{
    SIZE size{0, 0};
    ICONINFO ii{};
    if (!hIcon || !GetIconInfo(hIcon, &ii)) return size;
    BITMAP bm{};
    if (ii.hbmColor && GetObjectA(ii.hbmColor, sizeof(bm), &bm)) {
        size = SIZE{bm.bmWidth, bm.bmHeight};
    } else if (ii.hbmMask && GetObjectA(ii.hbmMask, sizeof(bm), &bm)) {
        size = SIZE{bm.bmWidth, bm.bmHeight / 2};  // a monochrome icon: AND and XOR mask stacked
    }
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    return size;
}

// Leaves m_hIcon null when the module has no icon group. LoadImageA without LR_SHARED returns an
// icon this object owns, which is why the destructor calls DestroyIcon.
ProgramIcon::ProgramIcon(bool bSmall, HMODULE hModule)
{
    if (!hModule) hModule = GetModuleHandleA(nullptr);
    std::string name;
    EnumResourceNamesA(hModule, RT_GROUP_ICON, &TakeFirst, reinterpret_cast<LONG_PTR>(&name));
    if (name.empty()) return;
    m_hIcon = static_cast<HICON>(LoadImageA(hModule, name.c_str(), IMAGE_ICON,
                                            GetSystemMetrics(bSmall ? SM_CXSMICON : SM_CXICON),
                                            GetSystemMetrics(bSmall ? SM_CYSMICON : SM_CYICON), 0));
}

ProgramIcon::~ProgramIcon()
{
    if (m_hIcon) DestroyIcon(m_hIcon);
}

HICON WindowIcon(HWND hWnd, bool bSmall)
{
    DWORD_PTR result = 0;
    // The 5000 ms timeout keeps a hung window from blocking the test; on timeout or no reply,
    // result stays 0 and the class icon is tried.
    SendMessageTimeoutA(hWnd, WM_GETICON, bSmall ? ICON_SMALL : ICON_BIG, 0, SMTO_BLOCK, 5000, &result);
    HICON hIcon = reinterpret_cast<HICON>(result);
    if (!hIcon) hIcon = reinterpret_cast<HICON>(GetClassLongPtrA(hWnd, bSmall ? GCLP_HICONSM : GCLP_HICON));
    return hIcon;
}

::testing::AssertionResult ShowsProgramIcon(HWND hWnd)
{
    // Checks the small size and then the big one. For each, the program's icon is loaded at that
    // size and compared with the window's, first by size and then pixel for pixel.
    for (bool bSmall : {true, false}) {
        const char* pszSize = bSmall ? "small" : "big";
        ProgramIcon program(bSmall);
        if (!program.Get()) return ::testing::AssertionFailure() << "the program has no icon";
        HICON hShown = WindowIcon(hWnd, bSmall);
        if (!hShown) return ::testing::AssertionFailure() << "no " << pszSize << " icon";
        SIZE want = IconSize(program.Get()), got = IconSize(hShown);
        if (want.cx != got.cx || want.cy != got.cy) {
            return ::testing::AssertionFailure() << "the " << pszSize << " icon is " << got.cx << "x" << got.cy
                                                 << ", the program's " << want.cx << "x" << want.cy;
        }
        std::vector<uint32_t> bits = IconBits(hShown);
        // Empty bits fail even when the program's bits are empty too, so two unreadable icons
        // never count as a match.
        if (bits.empty() || bits != IconBits(program.Get())) {
            return ::testing::AssertionFailure() << "the " << pszSize << " icon is not the program's";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CaptionShowsIcon(HWND hWnd, HICON hSmallIcon)
{
    // A null or unreadable icon gives 0 x 0 and fails here, before any drawing.
    SIZE size = IconSize(hSmallIcon);
    if (size.cx <= 0 || size.cy <= 0) return ::testing::AssertionFailure() << "no icon to look for";
    // The pixels the icon covers fully look the same over black and white.
    const std::vector<uint32_t> overBlack = DrawnOver(hSmallIcon, size.cx, size.cy, RGB(0, 0, 0));
    const std::vector<uint32_t> overWhite = DrawnOver(hSmallIcon, size.cx, size.cy, RGB(255, 255, 255));
    std::vector<std::pair<int, uint32_t>> opaque;  // index in the icon, colour
    for (size_t i = 0; i < overBlack.size() && i < overWhite.size(); ++i) {
        // A pixel with the same colour over black and over white is fully covered by the icon;
        // each one is kept with its index in the icon and that colour.
        if (overBlack[i] == overWhite[i]) opaque.emplace_back(static_cast<int>(i), overBlack[i]);
    }
    // At least a third of the pixels must be opaque; for a 16x16 icon, 256 / 3 = 85 pixels.
    if (opaque.size() < static_cast<size_t>(size.cx * size.cy / 3)) {
        return ::testing::AssertionFailure() << "the icon has too few opaque pixels to be found";
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> screen = ui::Capture(hWnd, &w, &h);
    if (screen.empty()) return ::testing::AssertionFailure() << "the window is not on the screen";
    // The caption icon sits at the left end of the caption, below the frame.
    const int cx = static_cast<int>(size.cx), cy = static_cast<int>(size.cy);
    // Only offsets within four icon widths and three icon heights of the corner are tried. For a
    // 16x16 icon in a large window, x runs 0..48 and y runs 0..32. A window narrower or shorter
    // than the icon makes maxX or maxY negative, so no offset is tried and the check fails.
    const int maxX = std::min(w, 4 * cx) - cx, maxY = std::min(h, 3 * cy) - cy;
    for (int y = 0; y <= maxY; ++y) {
        for (int x = 0; x <= maxX; ++x) {
            bool bMatch = true;
            for (const auto& p : opaque) {
                // The icon index splits back into column and row because DrawnOver stores rows top
                // down; the screen is indexed with w pixels per row.
                const int ix = p.first % cx, iy = p.first / cx;
                // Each channel may differ by up to 24, and the first pixel that does not match
                // ends the test at this offset.
                if (!Near(screen[static_cast<size_t>(y + iy) * w + (x + ix)], p.second, 24)) {
                    bMatch = false;
                    break;
                }
            }
            if (bMatch) return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the caption of '" << ui::TextOf(hWnd) << "' does not show the icon";
}

RECT WorkAreaOf(HWND hWnd)
{
    // Without a window, the point (0,0) selects the primary monitor. rcWork leaves out the task
    // bar's area.
    HMONITOR hMon = hWnd ? MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST)
                         : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // If GetMonitorInfoA fails, mi stays zeroed and an empty rectangle is returned.
    GetMonitorInfoA(hMon, &mi);
    return mi.rcWork;
}

::testing::AssertionResult Within(const RECT& inner, const RECT& outer)
{
    // Edges may coincide, so a rectangle counts as within itself.
    if (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
        inner.bottom <= outer.bottom) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << Describe(inner) << " is not inside " << Describe(outer);
}

::testing::AssertionResult CentredOn(const RECT& rc, const RECT& on, int tolerance)
{
    // Centres use integer division. For rc (0,0)-(101,51) and on (0,0)-(100,50), both centres are
    // (50,25), so dx and dy are 0; the tolerance is inclusive.
    const int dx = (rc.left + rc.right) / 2 - (on.left + on.right) / 2;
    const int dy = (rc.top + rc.bottom) / 2 - (on.top + on.bottom) / 2;
    if (std::abs(dx) <= tolerance && std::abs(dy) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(rc) << " is off the centre of " << Describe(on) << " by " << dx
                                         << "," << dy;
}

namespace {

// The size a control's text needs in the control's font: on one line, or
// broken between words into lines no wider than cxWrap.
SIZE TextNeeds(HWND hCtl, const std::string& text, int cxWrap)
{
    // Returns 0 x 0 when no DC can be had. DT_CALCRECT only measures; 0x7FFF stands in for an
    // unbounded width on one line. With a wrap width, the height grows by one line for each break.
    SIZE size{0, 0};
    HDC hdc = GetDC(hCtl);
    if (!hdc) return size;
    HFONT hFont = reinterpret_cast<HFONT>(SendMessageA(hCtl, WM_GETFONT, 0, 0));
    // With no font set on the control, the DC's default font is measured; a selected font is put
    // back before the DC is released.
    HGDIOBJ hOld = hFont ? SelectObject(hdc, hFont) : nullptr;
    RECT rc{0, 0, cxWrap > 0 ? cxWrap : 0x7FFF, 0};
    DrawTextA(hdc, text.c_str(), -1, &rc,
              DT_CALCRECT | DT_EXPANDTABS | (cxWrap > 0 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
    if (hOld) SelectObject(hdc, hOld);
    ReleaseDC(hCtl, hdc);
    size.cx = rc.right - rc.left;
    size.cy = rc.bottom - rc.top;
    return size;
}

// Names a control as class, ID and quoted text for problem lines, with text over 40 characters cut
// and followed by "...".
std::string Described(HWND hCtl)
{
    char szClass[64] = {};
    GetClassNameA(hCtl, szClass, sizeof(szClass));
    const std::string text = ui::TextOf(hCtl);
    return std::string(szClass) + " " + std::to_string(GetDlgCtrlID(hCtl)) +
           (text.empty() ? "" : " \"" + text.substr(0, 40) + (text.size() > 40 ? "...\"" : "\""));
}

}  // namespace

std::vector<std::string> ChildLayoutProblems(HWND hDlg)
{
    std::vector<std::string> problems;
    RECT rcClient{};
    GetClientRect(hDlg, &rcClient);
    struct Shown {
        HWND h;
        RECT rc;
    };
    std::vector<Shown> shown;
    // The GW_CHILD / GW_HWNDNEXT walk covers only direct children; hidden ones are skipped.
    for (HWND h = GetWindow(hDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (!IsWindowVisible(h)) continue;
        RECT rc{};
        GetWindowRect(h, &rc);
        // A RECT is two POINTs, so this maps both corners from screen to dialog client
        // coordinates, where the client area starts at (0,0).
        MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
        shown.push_back({h, rc});
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const HWND h = shown[i].h;
        const RECT& rc = shown[i].rc;
        if (rc.left < 0 || rc.top < 0 || rc.right > rcClient.right || rc.bottom > rcClient.bottom)
            problems.push_back(Described(h) + " reaches outside the window");
        // Only pairs with j > i are tested, so each overlap is reported once; rectangles that
        // merely touch do not intersect, because right and bottom are exclusive.
        for (size_t j = i + 1; j < shown.size(); ++j) {
            RECT overlap;
            if (IntersectRect(&overlap, &rc, &shown[j].rc))
                problems.push_back(Described(h) + " and " + Described(shown[j].h) + " overlap");
        }
        const std::string text = ui::TextOf(h);
        if (text.empty()) continue;
        const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
        const std::string cls = ui::ClassOf(h);
        const LONG style = GetWindowLongA(h, GWL_STYLE);
        if (lstrcmpiA(cls.c_str(), "Static") == 0) {
            const LONG type = style & SS_TYPEMASK;
            // Icon and bitmap statics have no text to fit, so they are skipped.
            if (type == SS_ICON || type == SS_BITMAP) continue;
            const bool bOneLine = type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP || (style & SS_ENDELLIPSIS);
            // One-line types are measured unwrapped. Others are wrapped at the control's width, so
            // text that needs more lines shows up as a height above cy.
            const SIZE need = TextNeeds(h, text, bOneLine ? 0 : cx);
            if (need.cx > cx || need.cy > cy)
                problems.push_back(Described(h) + " needs " + std::to_string(need.cx) + " x " +
                                   std::to_string(need.cy) + " of " + std::to_string(cx) + " x " +
                                   std::to_string(cy));
        } else if (lstrcmpiA(cls.c_str(), "Button") == 0) {
            const LONG type = style & BS_TYPEMASK;
            // Room reserved beside the text: 16 for a group box, 20 for the box of a check box or
            // radio button, and 8 for other buttons.
            const int cxFrame = type == BS_GROUPBOX ? 16 : (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
                                                            type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
                                                               ? 20
                                                               : 8;
            std::string shownText;
            for (size_t k = 0; k < text.size(); ++k) {
                // An access key's mark takes no room.
                if (text[k] == '&' && k + 1 < text.size()) ++k;
                shownText += text[k];
            }
            if (TextNeeds(h, shownText, 0).cx + cxFrame > cx) problems.push_back(Described(h) + " is cut");
        }
    }
    return problems;
}

}  // namespace look
}  // namespace ktxtest
