/*
 * Implements an edit control drawn on a canvas inside a host window. DMEditModel holds the text,
 * selection, limit and undo, and this code turns them into lines, pixels and events. A user edit
 * goes from ProcessDuiMessage through HandleKey or InsertText into the model, then to TextChanged,
 * which lays out, scrolls, repaints and notifies. m_Lines is a cache of the wrapped text: a change
 * of text, font or size marks m_bLayoutDirty, and readers call EnsureLayout first. Model positions
 * index the displayed string too, so DisplayText must keep the text's length.
 */
#include "DUIEdit.h"

#include <imm.h>
#include <richedit.h>

#include <algorithm>
#include <climits>

#include "DMCtrlUtil.h"
#include "DMBuiltinReg.h"
#include "DMEditModel.h"
#include "DMStringUtil.h"
#include "KvHandle.h"

namespace DM {
namespace {

// WM_TIMER compares against this id and passes other timers on to the base.
constexpr UINT_PTR kCaretTimer = 0x5CB1;

// The high bit of GetKeyState means the key is down; the low bit is the toggle state and is masked
// off.
bool KeyHeld(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

// The layout starts dirty so that the first reader builds it. A preferred x of -1 means no column
// is remembered, and the zero event mask keeps EN_CHANGE silent until EM_SETEVENTMASK sets it.
DUIRichEdit::DUIRichEdit()
    : m_pModel(new DMEditModel()),
      m_bLayoutDirty(true),
      m_nLineHeight(16),
      m_nScrollX(0),
      m_nPreferredX(-1),
      m_bCaretOn(false),
      m_bSelecting(false),
      m_bMultiLines(false),
      m_bPassword(false),
      m_chPassword(0x25CF),
      m_bWantReturn(false),
      m_bWantTab(false),
      m_bAutoSel(false),
      m_dwEventMask(0),
      m_nLineInter(0),
      m_nCaretWidth(1),
      m_crCue(ctl::Rgba(0xA0, 0xA0, 0xA0)),
      m_crCaret(ctl::Rgba(0, 0, 0)),
      m_bCaretColorSet(false),
      m_crSel(ctl::Rgba(0x33, 0x99, 0xFF)),
      m_crSelText(ctl::Rgba(0xFF, 0xFF, 0xFF)),
      m_bSelTextSet(true),
      m_bFocusByMouse(false),
      m_bInTxSend(false) {
  m_bTabStop = true;
  m_Style.rcTextMargin = CRect(3, 2, 3, 2);
}

DUIRichEdit::~DUIRichEdit() = default;

DUIEdit::DUIEdit() = default;
DUIEdit::~DUIEdit() = default;

// ---- attributes -------------------------------------------------------------

DMCode DUIRichEdit::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  // A new attribute needs an entry in this list as well as a branch below. Without the entry it
  // goes to the base; without the branch it is parsed as a color and ends up in the last else,
  // which sets the selected text color.
  if (!ctl::IsOneOf(
          name, {L"bmultilines", L"bpassword", L"passwordchar", L"bnumber", L"breadonly", L"maxbuf",
                 L"limittext", L"bwantreturn", L"bwanttab", L"bautosel", L"cuetext", L"clrcue",
                 L"clrcaret", L"caretwidth", L"clrsel", L"clrseltext", L"lineinter"}))
    return DUIScrollBase::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  bool b = false;
  int n = 0;
  DMColor c;
  if (ctl::IsOneOf(name, {L"bmultilines", L"bpassword", L"bnumber", L"breadonly", L"bwantreturn",
                          L"bwanttab", L"bautosel"})) {
    if (!ctl::Bool(value, b)) {
      code = ctl::Bad(this, name, value);
    } else if (ctl::Is(name, L"bmultilines")) {
      m_bMultiLines = b;
      m_pModel->SetMultiLine(b);
    } else if (ctl::Is(name, L"bpassword")) {
      m_bPassword = b;
    } else if (ctl::Is(name, L"bnumber")) {
      m_pModel->SetNumberOnly(b);
    } else if (ctl::Is(name, L"breadonly")) {
      m_pModel->SetReadOnly(b);
    } else if (ctl::Is(name, L"bwantreturn")) {
      m_bWantReturn = b;
    } else if (ctl::Is(name, L"bwanttab")) {
      m_bWantTab = b;
    } else {
      m_bAutoSel = b;
    }
  } else if (ctl::Is(name, L"passwordchar")) {
    if (str::IsEmpty(value))
      code = ctl::Bad(this, name, value);
    else
      m_chPassword = value[0];
  } else if (ctl::Is(name, L"maxbuf") || ctl::Is(name, L"limittext")) {
    if (ctl::Int(value, n) && n >= 0)
      m_pModel->SetLimit(n);
    else
      code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"cuetext")) {
    m_strCue = ctl::Safe(value);
  } else if (ctl::Is(name, L"caretwidth") || ctl::Is(name, L"lineinter")) {
    // Both values must lie in 0 to 64. A caret width of 0 becomes 1 so the caret stays visible,
    // while a line gap of 0 is kept.
    if (!ctl::Int(value, n) || n < 0 || n > 64)
      code = ctl::Bad(this, name, value);
    else if (ctl::Is(name, L"caretwidth"))
      m_nCaretWidth = n > 0 ? n : 1;
    else
      m_nLineInter = n;
  } else if (!ctl::Color(value, c)) {
    // Only the color names are left here, so one parse serves them all and a bad value changes
    // none of them.
    code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"clrcue")) {
    m_crCue = c;
  } else if (ctl::Is(name, L"clrcaret")) {
    m_crCaret = c;
    m_bCaretColorSet = true;
  } else if (ctl::Is(name, L"clrsel")) {
    m_crSel = c;
  } else {
    m_crSelText = c;
    m_bSelTextSet = true;
  }
  // While the XML loads, the layout is only marked dirty, since more attributes may follow. At run
  // time it is rebuilt at once, which also brings the scroll range up to date.
  if (code == DM_ECODE_OK) {
    m_bLayoutDirty = true;
    if (!bLoadXml) {
      EnsureLayout();
      DM_Invalidate();
    }
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

// ---- text -------------------------------------------------------------------

DMCode DUIRichEdit::DV_SetWindowText(LPCWSTR lpszText) {
  // Layouts write a line break as the two characters "\n".
  std::wstring text = ctl::Safe(lpszText);
  // A single-line edit keeps the backslash and the n as typed, so bmultilines has to be set before
  // the text for the conversion to happen. Each match shrinks by one character: a four-character
  // a\nb becomes three.
  if (m_bMultiLines) {
    size_t at = 0;
    while ((at = text.find(L"\\n", at)) != std::wstring::npos) text.replace(at, 2, L"\n");
  }
  // Setting identical text still resets the horizontal scroll and repaints, but raises no
  // EN_CHANGE.
  bool changed = m_pModel->SetText(text);
  m_nScrollX = 0;
  m_nPreferredX = -1;
  if (changed)
    TextChanged(false);
  else
    DM_Invalidate();
  return DM_ECODE_OK;
}

std::wstring DUIRichEdit::DV_GetWindowText() { return m_pModel->GetText(); }

int DUIRichEdit::GetWindowTextLength() { return m_pModel->GetLength(); }

// EN_CHANGE is opt-in through the mask. EN_MAXTEXT, fired from InsertText, does not look at the
// mask.
void DUIRichEdit::NotifyChange() {
  if ((m_dwEventMask & ENM_CHANGE) == 0) return;
  DMEventRENotifyArgs evt(this, EN_CHANGE);
  DV_FireEvent(evt);
}

// The common tail of every text change. The layout must be rebuilt before scrolling, because
// ScrollToCaret measures the new lines, and the event comes last so that a handler sees the
// finished state.
void DUIRichEdit::TextChanged(bool bByUser) {
  (void)bByUser;
  m_bLayoutDirty = true;
  EnsureLayout();
  ScrollToCaret();
  ResetCaretBlink();
  DM_Invalidate();
  NotifyChange();
}

// Replaces the selection, so an empty string deletes it; Cut and WM_CLEAR rely on that. Changed
// and refused are tested separately, so a call reporting both gives the change handling first and
// then the beep. A read-only edit or an empty text beeps without EN_MAXTEXT.
void DUIRichEdit::InsertText(const std::wstring& text) {
  bool refused = false;
  bool changed = m_pModel->ReplaceSel(text, &refused);
  m_nPreferredX = -1;
  if (changed) TextChanged(true);
  if (refused) {
    MessageBeep(MB_OK);
    if (!m_pModel->IsReadOnly() && !text.empty()) {
      DMEventRENotifyArgs evt(this, EN_MAXTEXT);
      DV_FireEvent(evt);
    }
  }
}

// When undo is not wanted, the model's undo history is cleared after the insertion.
void DUIRichEdit::ReplaceSel(LPCWSTR lpszText, bool bCanUndo) {
  InsertText(ctl::Safe(lpszText));
  if (!bCanUndo) m_pModel->ClearUndo();
}

// An end of -1 goes through to the model, which the select-all calls elsewhere also use. The
// remembered column is dropped because the caret has jumped.
void DUIRichEdit::SetSel(long nStart, long nEnd, bool bNoScroll) {
  m_pModel->SetSel(static_cast<int>(nStart), static_cast<int>(nEnd));
  m_nPreferredX = -1;
  if (!bNoScroll) ScrollToCaret();
  ResetCaretBlink();
  DM_Invalidate();
}

void DUIRichEdit::GetSel(long& nStart, long& nEnd) {
  nStart = m_pModel->GetSelStart();
  nEnd = m_pModel->GetSelEnd();
}

// Each end has only 16 bits here; positions above 65535 need the overload with two references.
DWORD DUIRichEdit::GetSel() {
  return MAKELONG(static_cast<WORD>(m_pModel->GetSelStart()),
                  static_cast<WORD>(m_pModel->GetSelEnd()));
}

std::wstring DUIRichEdit::GetSelText() { return m_pModel->GetSelText(); }

void DUIRichEdit::SetLimitText(int nChars) { m_pModel->SetLimit(nChars); }
int DUIRichEdit::GetLimitText() { return m_pModel->GetLimit(); }
void DUIRichEdit::SetReadOnly(bool bReadOnly) { m_pModel->SetReadOnly(bReadOnly); }
bool DUIRichEdit::IsReadOnly() { return m_pModel->IsReadOnly(); }

// Zero turns masking off but keeps the last mask character for later. The layout is dirtied
// because the mask's width differs from that of the real characters.
void DUIRichEdit::SetPasswordChar(wchar_t ch) {
  m_bPassword = ch != 0;
  if (ch) m_chPassword = ch;
  m_bLayoutDirty = true;
  DM_Invalidate();
}

// Returns the previous mask so that a caller can restore it.
DWORD DUIRichEdit::SetEventMask(DWORD dwMask) {
  DWORD old = m_dwEventMask;
  m_dwEventMask = dwMask;
  return old;
}

bool DUIRichEdit::CanUndo() { return m_pModel->CanUndo(); }

bool DUIRichEdit::Undo() {
  if (!m_pModel->Undo()) return false;
  TextChanged(true);
  return true;
}

// ---- clipboard --------------------------------------------------------------

void DUIRichEdit::Copy() {
  // A password never goes to the clipboard, where any program can read it.
  if (m_bPassword || !m_pModel->HasSelection()) return;
  std::wstring text = m_pModel->GetSelText();
  // The clipboard's convention is CR LF line breaks.
  std::wstring out;
  for (wchar_t ch : text) {
    if (ch == L'\n')
      out += L"\r\n";
    else
      out.push_back(ch);
  }
  // After a successful OpenClipboard each path must reach CloseClipboard, or other programs stay
  // locked out.
  HWND owner = GetContainerHWnd();
  if (!OpenClipboard(owner)) {
    DMLOG(3, L"[dmedit] the clipboard is busy (%u)", GetLastError());
    return;
  }
  EmptyClipboard();
  // CF_UNICODETEXT data ends with a zero character, hence the extra one.
  size_t bytes = (out.size() + 1) * sizeof(wchar_t);
  // SetClipboardData requires a movable block.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (mem) {
    void* p = GlobalLock(mem);
    if (p) {
      memcpy(p, out.c_str(), bytes);
      GlobalUnlock(mem);
      // On success the system owns the block and it must not be freed here; only a failed call
      // leaves it with us.
      if (SetClipboardData(CF_UNICODETEXT, mem) == nullptr) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
}

void DUIRichEdit::Cut() {
  // Copy returns silently for a password, so the test is repeated here; otherwise the selection
  // would be deleted without having been copied.
  if (m_bPassword || m_pModel->IsReadOnly() || !m_pModel->HasSelection()) return;
  Copy();
  InsertText(L"");
}

void DUIRichEdit::Paste() {
  if (m_pModel->IsReadOnly()) return;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return;
  if (!OpenClipboard(GetContainerHWnd())) {
    DMLOG(3, L"[dmedit] the clipboard is busy (%u)", GetLastError());
    return;
  }
  std::wstring text;
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (h) {
    const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h));
    if (p) {
      // Never trust the data's termination: stay inside the block.
      size_t maxChars = GlobalSize(h) / sizeof(wchar_t);
      size_t n = 0;
      while (n < maxChars && p[n]) ++n;
      text.assign(p, n);
      GlobalUnlock(h);
    }
  }
  // The text is already in a local string, so the clipboard is closed before InsertText fires
  // events whose handlers might want to open it.
  CloseClipboard();
  if (!text.empty()) InsertText(text);
}

// ---- layout -----------------------------------------------------------------

HFONT DUIRichEdit::EditFont() { return m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr); }

// Builds the string that is both measured and painted. Each character yields exactly one
// character, so model positions stay valid in it: a tab becomes one space, and a line break
// survives masking so that a masked text still splits into lines.
std::wstring DUIRichEdit::DisplayText() const {
  const std::wstring& t = m_pModel->GetText();
  if (m_bPassword) {
    std::wstring out;
    for (wchar_t ch : t) out.push_back(ch == L'\n' ? L'\n' : m_chPassword);
    return out;
  }
  std::wstring out = t;
  for (wchar_t& ch : out) {
    if (ch == L'\t') ch = L' ';
  }
  return out;
}

// When the margins exceed the view, the rectangle collapses to zero size instead of turning
// negative, which the wrapping and scrolling arithmetic depends on.
CRect DUIRichEdit::GetEditTextRect() {
  CRect rc;
  GetViewRect(&rc);
  rc.DeflateRect(m_Style.rcTextMargin);
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

int DUIRichEdit::LineHeight() {
  EnsureLayout();
  return m_nLineHeight;
}

void DUIRichEdit::EnsureLayout() {
  if (m_bLayoutDirty) Relayout();
}

void DUIRichEdit::Relayout() {
  // Cleared before the work, so an EnsureLayout call made while this runs returns at once instead
  // of recursing, unless something sets the flag again.
  m_bLayoutDirty = false;
  m_Lines.clear();
  std::wstring disp = DisplayText();
  // A memory DC with the font, for measuring outside of painting.
  KVBASE::KvMemDC mdc(CreateCompatibleDC(nullptr));
  KVBASE::KvSelectObject font(mdc, EditFont());
  HDC dc = mdc.Get();
  TEXTMETRICW tm = {};
  if (dc) GetTextMetricsW(dc, &tm);
  // The fallback of 16 also keeps the height positive for the divisions by the line step.
  m_nLineHeight = tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 16;
  // The wrap width depends on whether the vertical bar shows, and that on
  // the text's height: lay out, and once more when the bar changed.
  for (int pass = 0; pass < 2; ++pass) {
    m_Lines.clear();
    CRect tr = GetEditTextRect();
    // A single line gets an unreachable wrap width, so it never breaks. In multi-line mode at
    // least 1 is used even when the view has no width yet.
    int wrap = m_bMultiLines ? std::max<int>(tr.Width(), 1) : INT_MAX;
    size_t ps = 0;
    // One round per paragraph. For "ab\ncd" the ranges are 0 to 2 and 3 to 5; the line break
    // belongs to neither. Empty text and a trailing break both give an empty line, so m_Lines has
    // at least one entry afterwards.
    while (true) {
      size_t pe = m_bMultiLines ? disp.find(L'\n', ps) : std::wstring::npos;
      if (pe == std::wstring::npos) pe = disp.size();
      int n = static_cast<int>(pe - ps);
      // xs[i] is the left edge of character i and xs[n] the full width, hence n + 1 entries.
      // Without a DC they all stay zero.
      std::vector<int> xs(static_cast<size_t>(n) + 1, 0);
      if (n > 0 && dc) {
        std::vector<int> dx(static_cast<size_t>(n), 0);
        SIZE sz = {};
        // With a null fit pointer the maximum extent is ignored and all the widths are filled in.
        // dx[i] is the width up to and including character i, so it is stored one place further on
        // in xs.
        GetTextExtentExPointW(dc, disp.c_str() + ps, n, 0, nullptr, dx.data(), &sz);
        for (int i = 0; i < n; ++i) xs[static_cast<size_t>(i) + 1] = dx[static_cast<size_t>(i)];
      }
      // Break the paragraph into lines that fit the wrap width.
      int s = 0;
      // The do loop runs once even for an empty paragraph, which gives the caret a line to stand
      // on. With characters 10 wide and a wrap width of 35, "ab cd" fits three characters, breaks
      // after the space and gives "ab " and "cd".
      do {
        int k = s;
        while (k < n && xs[static_cast<size_t>(k) + 1] - xs[static_cast<size_t>(s)] <= wrap) ++k;
        if (k == s && k < n) k = s + 1;  // at least one character per line
        // If no break point is found, this stays at k and a long word is cut where the width ends.
        int brk = k;
        if (k < n) {
          // Prefer to break at the line's last break point (a space in
          // Latin text, any character in CJK text).
          for (int j = k; j > s; --j) {
            if (str::IsBreakAfter(disp[ps + static_cast<size_t>(j) - 1])) {
              brk = j;
              break;
            }
          }
        }
        Line line;
        line.start = static_cast<int>(ps) + s;
        line.len = brk - s;
        line.xs.resize(static_cast<size_t>(line.len) + 1);
        // The offsets are shifted to start at the line's own left edge: 30, 40, 50 for "cd" above
        // become 0, 10, 20.
        for (int j = 0; j <= line.len; ++j)
          line.xs[static_cast<size_t>(j)] =
              xs[static_cast<size_t>(s + j)] - xs[static_cast<size_t>(s)];
        m_Lines.push_back(line);
        s = brk;
      } while (s < n);
      if (pe >= disp.size()) break;
      // Steps over the line break. This leaves a gap of one between the lines' positions, by which
      // DrawTextPart tells a real break from a wrap.
      ps = pe + 1;
    }
    if (!m_bMultiLines) break;
    bool hadBar = HasScrollBar(true);
    // The gap lies only between lines: three lines of 16 with a gap of 4 make 3 * 20 - 4 = 56.
    // With margins of 2 above and below, the range is 60.
    int total = static_cast<int>(m_Lines.size()) * (m_nLineHeight + m_nLineInter) - m_nLineInter;
    SetRangeSize(CSize(0, total + m_Style.rcTextMargin.top + m_Style.rcTextMargin.bottom));
    // Text that fits only without the bar could flip it on and off forever, so the loop stops
    // after two passes whatever the bar does.
    if (HasScrollBar(true) == hadBar) break;
  }
}

DMCode DUIRichEdit::DV_UpdateChildLayout() {
  // The base call can change the view rectangle, so the lines are marked stale before it and
  // rebuilt after it.
  m_bLayoutDirty = true;
  DMCode code = DUIScrollBase::DV_UpdateChildLayout();
  EnsureLayout();
  return code;
}

int DUIRichEdit::LineOf(int pos) {
  EnsureLayout();
  for (size_t i = 0; i < m_Lines.size(); ++i) {
    const Line& l = m_Lines[i];
    bool last = i + 1 == m_Lines.size();
    // A position at a wrap point belongs to the next line, except at the
    // very end of the text.
    if (pos >= l.start && (pos < l.start + l.len ||
                           (pos == l.start + l.len && (last || m_Lines[i + 1].start != pos))))
      return static_cast<int>(i);
  }
  return m_Lines.empty() ? 0 : static_cast<int>(m_Lines.size()) - 1;
}

// The result is relative to the line's left edge, before alignment and scrolling. The index is
// clamped to the line, so the lookup stays within xs.
int DUIRichEdit::XOfPos(int pos) {
  EnsureLayout();
  if (m_Lines.empty()) return 0;
  const Line& l = m_Lines[static_cast<size_t>(LineOf(pos))];
  int k = pos - l.start;
  if (k < 0) k = 0;
  if (k > l.len) k = l.len;
  return l.xs[static_cast<size_t>(k)];
}

// The result is in the same coordinates as the view, with scrolling applied. Painting, hit
// testing, the blink timer and the input method window use it.
CRect DUIRichEdit::GetCaretRect() {
  EnsureLayout();
  CRect tr = GetEditTextRect();
  int line = LineOf(m_pModel->GetCaret());
  int x = XOfPos(m_pModel->GetCaret());
  int y;
  int lineH = m_nLineHeight;
  int alignX = 0;
  if (m_bMultiLines) {
    y = tr.top + line * (lineH + m_nLineInter) - GetScrollPos(true);
  } else {
    y = tr.top + (tr.Height() - lineH) / 2;
    int width = m_Lines.empty() ? 0 : m_Lines[0].xs.back();
    // Alignment applies only while the text is narrower than the view; longer text scrolls
    // instead. With a width of 40 in 100, centering shifts by 30, and right alignment by 59 to
    // leave room for a caret 1 wide.
    if (width < tr.Width()) {
      if (m_Style.uTextFormat & DT_CENTER)
        alignX = (tr.Width() - width) / 2;
      else if (m_Style.uTextFormat & DT_RIGHT)
        alignX = tr.Width() - width - m_nCaretWidth;
    }
    x -= m_nScrollX;
  }
  return CRect(tr.left + alignX + x, y, tr.left + alignX + x + m_nCaretWidth, y + lineH);
}

// Maps a point to the nearest caret position in the text. Points above, below or beside the text
// clamp to the closest line and end, which lets a drag continue outside the view.
int DUIRichEdit::CharFromPos(CPoint pt) {
  EnsureLayout();
  if (m_Lines.empty()) return 0;
  CRect tr = GetEditTextRect();
  int line = 0;
  int dx = pt.x - tr.left;
  if (m_bMultiLines) {
    int rel = pt.y - tr.top + GetScrollPos(true);
    line = rel < 0 ? 0 : rel / (m_nLineHeight + m_nLineInter);
    if (line >= static_cast<int>(m_Lines.size())) line = static_cast<int>(m_Lines.size()) - 1;
  } else {
    CRect caret = GetCaretRect();
    // Recovers the alignment shift by undoing the sum in GetCaretRect, so the rule is not repeated
    // here. With the text at 3, the caret at 63, its offset 30 and no scroll, the shift is 63 - 3
    // - 30 = 30.
    int alignX = caret.left - tr.left - (XOfPos(m_pModel->GetCaret()) - m_nScrollX);
    dx = pt.x - tr.left - alignX + m_nScrollX;
  }
  const Line& l = m_Lines[static_cast<size_t>(line)];
  int best = 0;
  for (int k = 0; k <= l.len; ++k) {
    // The midpoint of a character decides which side wins: with edges 0, 10, 20, a dx of 4 gives
    // 0, 5 gives 1 and 16 gives 2. The end test must come first, since xs has no entry after
    // l.len.
    if (k == l.len || dx < (l.xs[static_cast<size_t>(k)] + l.xs[static_cast<size_t>(k) + 1]) / 2) {
      best = k;
      break;
    }
  }
  return l.start + best;
}

void DUIRichEdit::ScrollToCaret() {
  EnsureLayout();
  CRect tr = GetEditTextRect();
  int caret = m_pModel->GetCaret();
  if (m_bMultiLines) {
    int line = LineOf(caret);
    int top = line * (m_nLineHeight + m_nLineInter);
    int pos = GetScrollPos(true);
    int viewH = tr.Height();
    // Scrolls by the least amount that shows the whole caret line. With a view of 100 at position
    // 0, a line at 200 with height 16 needs position 116.
    if (top < pos)
      SetScrollPos(true, top, true);
    else if (top + m_nLineHeight > pos + viewH)
      SetScrollPos(true, top + m_nLineHeight - viewH, true);
    return;
  }
  int width = m_Lines.empty() ? 0 : m_Lines[0].xs.back();
  int x = XOfPos(caret);
  // The caret's width is set aside so that it still fits when it stands after the last character.
  int w = tr.Width() - m_nCaretWidth;
  if (w < 1) w = 1;
  if (x - m_nScrollX > w) m_nScrollX = x - w;
  // Going left, the view moves a third of its width further so that some text before the caret
  // shows: x = 60 and w = 99 give 27. Going right, the caret just touches the edge.
  if (x < m_nScrollX) m_nScrollX = std::max(0, x - w / 3);
  // After a deletion the old scroll may lie past the end of the text; this pulls it back so no
  // needless blank is left at the right.
  int maxScroll = std::max(0, width - w);
  if (m_nScrollX > maxScroll) m_nScrollX = maxScroll;
  if (m_nScrollX < 0) m_nScrollX = 0;
}

// ---- painting ---------------------------------------------------------------

void DUIRichEdit::ResetCaretBlink() {
  // Only the focused edit runs the timer. Each caret move or edit restarts it with the caret on,
  // so the caret does not vanish while typing.
  if (!DM_IsFocusWnd()) return;
  m_bCaretOn = true;
  UINT blink = GetCaretBlinkTime();
  // Zero is a failed call and INFINITE means a caret that does not blink; neither serves as a
  // timer period, so 530 ms is used.
  if (blink == 0 || blink == INFINITE) blink = 530;
  DM_SetTimer(kCaretTimer, blink);
  DM_Invalidate();
}

void DUIRichEdit::DrawTextPart(IDMCanvas* pCanvas) {
  EnsureLayout();
  CRect tr = GetEditTextRect();
  CRect view;
  GetViewRect(&view);
  if (view.IsRectEmpty()) return;
  // Clip, font and color changes below are undone by RestoreCanvas at the end, so an exit added
  // after this point must restore too.
  int saved = pCanvas->SaveCanvas();
  pCanvas->PushClip(view);
  SetDrawEnvironment(pCanvas);
  BYTE alpha = GetStyleAlpha();
  bool focused = DM_IsFocusWnd();
  std::wstring disp = DisplayText();
  // The cue shows only while the edit is empty and unfocused. Drawing then goes on, but the single
  // empty line paints nothing.
  if (disp.empty() && !m_strCue.empty() && !focused) {
    pCanvas->SetTextColor(m_crCue);
    CRect rc = tr;
    UINT fmt = m_bMultiLines ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    pCanvas->DrawText(m_strCue.c_str(), -1, rc,
                      fmt | DT_NOPREFIX | (m_Style.uTextFormat & (DT_CENTER | DT_RIGHT)), alpha);
  }
  DMColor textColor = pCanvas->GetTextColor();
  int selA = m_pModel->GetSelStart();
  int selB = m_pModel->GetSelEnd();
  bool showSel = focused && selA != selB;
  int lineStep = m_nLineHeight + m_nLineInter;
  // The same alignment rule as in GetCaretRect; if the two differ, the caret and the text drift
  // apart.
  int alignX = 0;
  if (!m_bMultiLines && !m_Lines.empty()) {
    int width = m_Lines[0].xs.back();
    if (width < tr.Width()) {
      if (m_Style.uTextFormat & DT_CENTER)
        alignX = (tr.Width() - width) / 2;
      else if (m_Style.uTextFormat & DT_RIGHT)
        alignX = tr.Width() - width - m_nCaretWidth;
    }
  }
  for (size_t i = 0; i < m_Lines.size(); ++i) {
    const Line& l = m_Lines[i];
    int y = m_bMultiLines ? tr.top + static_cast<int>(i) * lineStep - GetScrollPos(true)
                          : tr.top + (tr.Height() - m_nLineHeight) / 2;
    // Lines above the view are skipped and the first one below it ends the loop, since y only
    // grows.
    if (y + m_nLineHeight <= view.top) continue;
    if (y >= view.bottom) break;
    int x0 = tr.left + alignX - (m_bMultiLines ? 0 : m_nScrollX);
    // Clips the selection to this line in line-relative positions. A selection of 5 to 12 on a
    // line starting at 8 with length 10 gives 0 to 4; a >= b means nothing on it is selected.
    int a = std::max(selA, l.start) - l.start;
    int b = std::min(selB, l.start + l.len) - l.start;
    bool lineSel = showSel && a < b;
    // A selected line break shows as a little block at the line's end.
    bool breakSel = showSel && m_bMultiLines && selA <= l.start + l.len && selB > l.start + l.len &&
                    i + 1 < m_Lines.size() && m_Lines[i + 1].start == l.start + l.len + 1;
    if (lineSel) {
      CRect sel(x0 + l.xs[static_cast<size_t>(a)], y, x0 + l.xs[static_cast<size_t>(b)],
                y + m_nLineHeight);
      pCanvas->FillSolidRect(sel, ctl::Faded(m_crSel, alpha));
    }
    // The next line starts one past this line's end only when a line break was skipped there. At a
    // wrap it starts exactly at the end, and no block is drawn.
    if (breakSel) {
      CRect blk(x0 + l.xs.back(), y, x0 + l.xs.back() + m_nLineHeight / 3, y + m_nLineHeight);
      pCanvas->FillSolidRect(blk, ctl::Faded(m_crSel, alpha));
    }
    if (l.len > 0) {
      pCanvas->SetTextColor(textColor);
      pCanvas->TextOut(disp.c_str() + l.start, l.len, x0, y, alpha);
      // The whole line is drawn again, clipped to the selection, instead of just the selected
      // characters, so that the glyphs keep exactly their places.
      if (lineSel && m_bSelTextSet) {
        CRect sel(x0 + l.xs[static_cast<size_t>(a)], y, x0 + l.xs[static_cast<size_t>(b)],
                  y + m_nLineHeight);
        pCanvas->PushClip(sel);
        pCanvas->SetTextColor(m_crSelText);
        pCanvas->TextOut(disp.c_str() + l.start, l.len, x0, y, alpha);
        pCanvas->PopClip();
      }
    }
  }
  if (focused && m_bCaretOn && !m_pModel->HasSelection()) {
    CRect caret = GetCaretRect();
    pCanvas->FillSolidRect(caret, ctl::Faded(m_bCaretColorSet ? m_crCaret : textColor, alpha));
  }
  pCanvas->RestoreCanvas(saved);
}

CSize DUIRichEdit::DV_GetDesiredSize(LPRECT pRcContainer) {
  CSize sz = DUIScrollBase::DV_GetDesiredSize(pRcContainer);
  // Guarantees one full line: a height of 16 with margins of 2 and 2 asks for at least 26.
  int h = LineHeight() + m_Style.rcTextMargin.top + m_Style.rcTextMargin.bottom + 6;
  if (sz.cy < h) sz.cy = h;
  if (sz.cx < 60) sz.cx = 60;
  return sz;
}

// ---- input ------------------------------------------------------------------

void DUIRichEdit::MoveVertical(int lines, bool extend) {
  EnsureLayout();
  if (m_Lines.empty()) return;
  int caret = m_pModel->GetCaret();
  int line = LineOf(caret);
  if (m_nPreferredX < 0) m_nPreferredX = XOfPos(caret);
  int target = line + lines;
  // Moving past the first line goes to the start of the text, and past the last line to its end.
  if (target < 0) {
    m_pModel->MoveCaret(0, extend);
    return;
  }
  if (target >= static_cast<int>(m_Lines.size())) {
    m_pModel->MoveCaret(m_pModel->GetLength(), extend);
    return;
  }
  const Line& l = m_Lines[static_cast<size_t>(target)];
  int best = l.len;
  for (int k = 0; k < l.len; ++k) {
    if (m_nPreferredX < (l.xs[static_cast<size_t>(k)] + l.xs[static_cast<size_t>(k) + 1]) / 2) {
      best = k;
      break;
    }
  }
  m_pModel->MoveCaret(l.start + best, extend);
}

// Returns true when the key is used up. False lets ProcessDuiMessage offer it to a parent combo
// box and then to the base, so keys without an effect here must return false.
bool DUIRichEdit::HandleKey(UINT vk) {
  bool ctrl = KeyHeld(VK_CONTROL);
  bool shift = KeyHeld(VK_SHIFT);
  int caret = m_pModel->GetCaret();
  bool keepColumn = false;
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key only collapses a selection to the edge on its side and moves
      // no further.
      if (!shift && m_pModel->HasSelection())
        m_pModel->MoveCaret(m_pModel->GetSelStart(), false);
      else
        m_pModel->MoveCaret(ctrl ? m_pModel->PrevWordPos(caret) : m_pModel->PrevCharPos(caret),
                            shift);
      break;
    case VK_RIGHT:
      if (!shift && m_pModel->HasSelection())
        m_pModel->MoveCaret(m_pModel->GetSelEnd(), false);
      else
        m_pModel->MoveCaret(ctrl ? m_pModel->NextWordPos(caret) : m_pModel->NextCharPos(caret),
                            shift);
      break;
    case VK_HOME:
      if (ctrl || !m_bMultiLines) {
        m_pModel->MoveCaret(0, shift);
      } else {
        m_pModel->MoveCaret(m_Lines.empty() ? 0 : m_Lines[static_cast<size_t>(LineOf(caret))].start,
                            shift);
      }
      break;
    case VK_END:
      if (ctrl || !m_bMultiLines) {
        m_pModel->MoveCaret(m_pModel->GetLength(), shift);
      } else if (!m_Lines.empty()) {
        const Line& l = m_Lines[static_cast<size_t>(LineOf(caret))];
        m_pModel->MoveCaret(l.start + l.len, shift);
      }
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      // A single-line edit has no use for these keys; refusing them lets a combo box drive its
      // list.
      if (!m_bMultiLines) return false;
      int rows = 1;
      if (vk == VK_PRIOR || vk == VK_NEXT) {
        CRect tr = GetEditTextRect();
        // A page is the number of whole lines in view, 100 / 20 = 5. The inner max prevents a
        // division by zero, the outer one keeps the key moving in a very low view.
        rows = std::max(1, tr.Height() / std::max(1, m_nLineHeight + m_nLineInter));
      }
      MoveVertical((vk == VK_UP || vk == VK_PRIOR) ? -rows : rows, shift);
      keepColumn = true;
      break;
    }
    case VK_BACK:
      if (m_pModel->DeleteBack(ctrl)) TextChanged(true);
      break;
    case VK_DELETE:
      if (shift) {
        Cut();
        return true;
      }
      if (m_pModel->DeleteForward(ctrl)) TextChanged(true);
      break;
    case VK_INSERT:
      if (ctrl)
        Copy();
      else if (shift)
        Paste();
      else
        return false;
      return true;
    case VK_RETURN:
      // The event fires before any line break is inserted. In a single-line edit the key then
      // counts as used; without m_bWantReturn it is left for others.
      if (m_bWantReturn) {
        DMEventREWantReturnArgs evt(this);
        DV_FireEvent(evt);
      }
      if (m_bMultiLines)
        InsertText(L"\n");
      else if (!m_bWantReturn)
        return false;
      return true;
    default:
      if (!ctrl) return false;
      // Virtual key codes of letters equal their capital letters, so the tests hold for either
      // case.
      if (vk == 'A')
        m_pModel->SetSel(0, -1);
      else if (vk == 'C')
        Copy();
      else if (vk == 'X')
        Cut();
      else if (vk == 'V')
        Paste();
      else if (vk == 'Z')
        Undo();
      else
        return false;
      break;
  }
  if (!keepColumn) m_nPreferredX = -1;
  ScrollToCaret();
  ResetCaretBlink();
  DM_Invalidate();
  return true;
}

void DUIRichEdit::SelectAllOnFocus() {
  // A mouse click is about to place the caret itself, so selecting everything first would be
  // pointless. The flag is set only around the focus call in WM_LBUTTONDOWN.
  if (m_bAutoSel && !m_bFocusByMouse) m_pModel->SetSel(0, -1);
}

LRESULT DUIRichEdit::TxSendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) {
  // An event handler may drop the last other reference to the edit; this one keeps it alive until
  // m_bMsgHandled is restored.
  DMSmartPtrT<DUIWindow> keep(this);
  LRESULT result = 0;
  BOOL old = m_bMsgHandled;
  // The qualified name bypasses virtual dispatch, so an override in a derived class is not run.
  BOOL handled = DUIRichEdit::ProcessDuiMessage(uMsg, wParam, lParam, result);
  m_bMsgHandled = old;
  if (pbHandled) *pbHandled = handled;
  return result;
}

UINT DUIRichEdit::DV_OnGetDlgCode() {
  UINT code = DMDLGC_WANTCHARS | DMDLGC_WANTARROWS;
  // Enter has to be claimed here, or the dialog handling may take it before HandleKey sees it.
  if (m_bMultiLines || m_bWantReturn) code |= DMDLGC_WANTRETURN;
  if (m_bWantTab) code |= DMDLGC_WANTTAB;
  return code;
}

// An explicitly set tab stop decides; otherwise the edit accepts focus.
bool DUIRichEdit::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : true; }

DMCode DUIRichEdit::DV_OnSetCursor(const CPoint& pt) {
  if (DUIScrollBase::DV_OnSetCursor(pt) == DM_ECODE_OK) return DM_ECODE_OK;
  CRect view;
  GetViewRect(&view);
  ::SetCursor(::LoadCursorW(nullptr, view.PtInRect(pt) ? IDC_IBEAM : IDC_ARROW));
  return DM_ECODE_OK;
}

BOOL DUIRichEdit::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The scroll bars see each message first, so a click on a bar does not move the caret. Below,
  // returning TRUE ends the handling, while a break hands the message on to the base.
  if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DrawTextPart(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_SIZE:
      m_bLayoutDirty = true;
      // Text set before the edit had its width was scrolled for a width
      // of nothing: scroll again for the real one.
      if (!m_bMultiLines) ScrollToCaret();
      break;
    case WM_SETFOCUS: {
      // The base handles the focus change first. SelectAllOnFocus must run before the mouse flag
      // is cleared because it reads it, and the event goes out once the caret is set up.
      DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      SelectAllOnFocus();
      m_bFocusByMouse = false;
      ScrollToCaret();
      ResetCaretBlink();
      DMEventSetFocusArgs evt(this, false);
      DV_FireEvent(evt);
      return TRUE;
    }
    case WM_KILLFOCUS: {
      DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      DM_KillTimer(kCaretTimer);
      m_bCaretOn = false;
      m_bSelecting = false;
      DM_Invalidate();
      DMEventKillFocusArgs evt(this, false);
      DV_FireEvent(evt);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam != kCaretTimer) break;
      // A tick that arrives without focus stops the timer and hides the caret. Either way only the
      // caret's rectangle is repainted.
      if (!DM_IsFocusWnd()) {
        DM_KillTimer(kCaretTimer);
        m_bCaretOn = false;
      } else {
        m_bCaretOn = !m_bCaretOn;
      }
      DM_InvalidateRect(GetCaretRect());
      return TRUE;
    case WM_LBUTTONDOWN: {
      CPoint pt(lParam);
      // Focus comes first, so that the caret placed below by the click is the final one. The flag
      // is cleared again here in case no WM_SETFOCUS was handled.
      if (!DM_IsFocusWnd()) {
        m_bFocusByMouse = true;
        DV_SetFocusWnd();
        m_bFocusByMouse = false;
      }
      m_pModel->MoveCaret(CharFromPos(pt), (wParam & MK_SHIFT) != 0);
      m_nPreferredX = -1;
      m_bSelecting = true;
      // With the capture, moves outside the edit still extend the selection, and the button's
      // release still arrives.
      DM_SetCapture();
      ScrollToCaret();
      ResetCaretBlink();
      DM_Invalidate();
      return TRUE;
    }
    case WM_LBUTTONDBLCLK: {
      int start = 0;
      int end = 0;
      m_pModel->WordAt(CharFromPos(CPoint(lParam)), start, end);
      m_pModel->SetSel(start, end);
      DM_Invalidate();
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (m_bSelecting && (wParam & MK_LBUTTON)) {
        m_pModel->MoveCaret(CharFromPos(CPoint(lParam)), true);
        ScrollToCaret();
        DM_Invalidate();
        return TRUE;
      }
      break;
    case WM_LBUTTONUP:
      if (m_bSelecting) {
        // Cleared before the capture is released, so the drag is already over if WM_CAPTURECHANGED
        // follows.
        m_bSelecting = false;
        DM_ReleaseCapture();
        return TRUE;
      }
      break;
    case WM_CAPTURECHANGED:
      // The capture can also be taken away without a button release; the drag must end then too.
      m_bSelecting = false;
      break;
    case WM_KEYDOWN:
      if (HandleKey(static_cast<UINT>(wParam))) return TRUE;
      // The edit of a combo box hands it the keys it does not use itself
      // (Up, Down, Enter, Escape, F4 drive the drop-down).
      if (!m_bMultiLines && m_pParent && m_pParent->IsClass(L"comboboxbase")) {
        BOOL took = FALSE;
        lResult = m_pParent->DM_SendMessage(uMsg, wParam, lParam, &took);
        if (took) return TRUE;
      }
      break;
    case WM_CHAR: {
      wchar_t ch = static_cast<wchar_t>(wParam);
      if (ch == L'\t') {
        if (!m_bWantTab) break;
        InsertText(L"\t");
        return TRUE;
      }
      // Control characters come with keys handled at WM_KEYDOWN.
      if (ch < 0x20 || ch == 0x7F) return TRUE;
      // Ctrl combinations are dropped, but Ctrl with Alt passes because AltGr arrives that way and
      // types characters on many keyboards.
      if (KeyHeld(VK_CONTROL) && !KeyHeld(VK_MENU)) return TRUE;
      InsertText(std::wstring(1, ch));
      return TRUE;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION: {
      HWND hwnd = GetContainerHWnd();
      HIMC imc = hwnd ? ImmGetContext(hwnd) : nullptr;
      if (imc) {
        CRect caret = GetCaretRect();
        POINT pt = {caret.left, caret.top};
        // The composition window is placed in the real window's client
        // coordinates; a panel's controls are offset inside the host.
        POINT screen = pt;
        if (m_pContainer) m_pContainer->OnClientToScreen(&screen);
        // Second half of the conversion: from the control to the screen, then from the screen to
        // the host window's client area.
        ScreenToClient(hwnd, &screen);
        COMPOSITIONFORM cf = {};
        cf.dwStyle = CFS_POINT;
        cf.ptCurrentPos = screen;
        ImmSetCompositionWindow(imc, &cf);
        ImmReleaseContext(hwnd, imc);
      }
      return FALSE;  // the system draws the composition
    }
    case EM_SETEVENTMASK:
      lResult = static_cast<LRESULT>(SetEventMask(static_cast<DWORD>(lParam)));
      return TRUE;
    case EM_GETEVENTMASK:
      lResult = static_cast<LRESULT>(m_dwEventMask);
      return TRUE;
    case EM_SETSEL:
      // The casts to long keep a -1 end negative, so the usual 0, -1 pair selects everything.
      SetSel(static_cast<long>(wParam), static_cast<long>(lParam));
      return TRUE;
    case EM_GETSEL: {
      DWORD start = static_cast<DWORD>(m_pModel->GetSelStart());
      DWORD end = static_cast<DWORD>(m_pModel->GetSelEnd());
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
      // The packed result holds 16 bits per end, so larger positions are capped at 65535; the
      // pointers receive the full values.
      lResult = MAKELRESULT(start > 0xFFFF ? 0xFFFF : start, end > 0xFFFF ? 0xFFFF : end);
      return TRUE;
    }
    case EM_EXSETSEL: {
      const CHARRANGE* cr = reinterpret_cast<const CHARRANGE*>(lParam);
      if (cr) SetSel(cr->cpMin, cr->cpMax);
      lResult = static_cast<LRESULT>(m_pModel->GetSelEnd());
      return TRUE;
    }
    case EM_EXGETSEL: {
      CHARRANGE* cr = reinterpret_cast<CHARRANGE*>(lParam);
      if (cr) {
        cr->cpMin = m_pModel->GetSelStart();
        cr->cpMax = m_pModel->GetSelEnd();
      }
      return TRUE;
    }
    case EM_REPLACESEL:
      ReplaceSel(reinterpret_cast<LPCWSTR>(lParam), wParam != 0);
      return TRUE;
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT:
      // The two messages carry the limit in different parameters: EM_LIMITTEXT in wParam,
      // EM_EXLIMITTEXT in lParam.
      SetLimitText(static_cast<int>(uMsg == EM_LIMITTEXT ? wParam : lParam));
      return TRUE;
    case EM_GETLIMITTEXT:
      lResult = GetLimitText();
      return TRUE;
    case EM_SETREADONLY:
      SetReadOnly(wParam != 0);
      lResult = 1;
      return TRUE;
    case EM_SETPASSWORDCHAR:
      SetPasswordChar(static_cast<wchar_t>(wParam));
      return TRUE;
    case EM_CANUNDO:
      lResult = CanUndo() ? 1 : 0;
      return TRUE;
    case EM_UNDO:
      lResult = Undo() ? 1 : 0;
      return TRUE;
    case WM_GETTEXTLENGTH:
      lResult = GetWindowTextLength();
      return TRUE;
    case WM_GETTEXT: {
      // wParam: the buffer's size in characters, terminator included.
      wchar_t* buf = reinterpret_cast<wchar_t*>(lParam);
      size_t cap = static_cast<size_t>(wParam);
      if (buf == nullptr || cap == 0) return TRUE;
      const std::wstring& t = m_pModel->GetText();
      // One place is reserved for the terminator: a buffer of 5 receives four characters of
      // "abcdef", and the result is 4.
      size_t n = std::min(cap - 1, t.size());
      memcpy(buf, t.c_str(), n * sizeof(wchar_t));
      buf[n] = 0;
      lResult = static_cast<LRESULT>(n);
      return TRUE;
    }
    case WM_SETTEXT:
      DV_SetWindowText(reinterpret_cast<LPCWSTR>(lParam));
      lResult = TRUE;
      return TRUE;
    case WM_COPY:
      Copy();
      return TRUE;
    case WM_CUT:
      Cut();
      return TRUE;
    case WM_PASTE:
      Paste();
      return TRUE;
    case WM_CLEAR:
      // Deletes the selection without touching the clipboard. The test avoids a pointless call
      // when nothing is selected.
      if (m_pModel->HasSelection()) InsertText(L"");
      return TRUE;
    default:
      break;
  }
  return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIRichEdit)
DM_BUILTIN_REG(DUIEdit)

}  // namespace DM
