// Answers the message boxes of a program under test, in the same Wine
// session: waits for each box, reads its caption and text once it is fully
// shown, saves a picture of it as a person sees it, and presses OK.
//
// Usage: boxanswer.exe OUTPUT-DIRECTORY LAST-CAPTION TIMEOUT-MS
//
// First it makes a window of its own, which needs Wine's desktop process
// (explorer.exe): when that process failed to start, no program of the
// session can show a window, so it says so and ends (exit 3) for the
// session to be made anew; else it writes "ready". For box N (from 1) it
// writes box-N.shown the moment the box is seen fully shown, then
// box-N.txt (the caption, a line feed, then the text) and box-N.bmp, and it
// ends when a box captioned LAST-CAPTION has been answered (exit 0) or when
// TIMEOUT-MS have passed (exit 1).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The boxes already read, so that each is read once.
struct SeenBoxes {
  static const int Most = 16;
  HWND Windows[Most];
  int Count;
};

bool WasSeen(const SeenBoxes& seen, HWND window) {
  for (int i = 0; i < seen.Count; ++i) {
    if (seen.Windows[i] == window) return true;
  }
  return false;
}

struct BoxSearch {
  const SeenBoxes* Seen;
  DWORD ProcessId;  // 0: any process's
  HWND Found;
};

// A message box not read yet, of the process searched for, whose OK button
// is visible: it is fully shown. Boxes still being drawn, and the boxes of
// other programs, are passed over.
BOOL CALLBACK FindUnseenBox(HWND window, LPARAM parameter) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
  char className[64];
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (!IsWindowVisible(window) || WasSeen(*search->Seen, window) ||
      (search->ProcessId != 0 && owner != search->ProcessId) ||
      GetClassNameA(window, className, sizeof(className)) == 0 ||
      lstrcmpA(className, "#32770") != 0) {
    return TRUE;
  }
  HWND ok = GetDlgItem(window, IDOK);
  if (ok == 0 || !IsWindowVisible(ok)) return TRUE;
  search->Found = window;
  return FALSE;
}

// A box of process `processId` (0: of any) fully shown and not read yet; 0
// when there is none.
HWND ShownBox(const SeenBoxes& seen, DWORD processId = 0) {
  BoxSearch search = {&seen, processId, 0};
  EnumWindows(FindUnseenBox, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Notes a box as read; returns its number, from 1.
int MarkSeen(SeenBoxes* seen, HWND box) {
  seen->Windows[seen->Count] = box;
  return ++seen->Count;
}

// The caption and the text of a message box (its static control, id
// 0xFFFF).
void ReadBox(HWND box, char* caption, int captionSize, char* text, int textSize) {
  if (GetWindowTextA(box, caption, captionSize) == 0) caption[0] = '\0';
  if (GetDlgItemTextA(box, 0xFFFF, text, textSize) == 0) text[0] = '\0';
}

// Waits for a box not read yet to be fully shown, until `timeoutMs` have
// passed since `startMs` (GetTickCount); 0 when none was.
HWND WaitForShownBox(const SeenBoxes& seen, DWORD startMs, DWORD timeoutMs) {
  while (GetTickCount() - startMs < timeoutMs) {
    HWND box = ShownBox(seen);
    if (box != 0) return box;
    Sleep(10);
  }
  return 0;
}

// Writes box `n`'s caption, a line feed, then its text to
// DIRECTORY\box-N.txt.
void SaveBoxText(const char* directory, int n, const char* caption, const char* text) {
  char path[MAX_PATH];
  snprintf(path, sizeof(path), "%s\\box-%d.txt", directory, n);
  FILE* file = fopen(path, "wb");
  if (file == 0) return;
  fprintf(file, "%s\n%s", caption, text);
  fclose(file);
}

SeenBoxes answered = {{0}, 0};

bool SaveBitmap(HWND box, const char* path) {
  RECT rect;
  if (!GetWindowRect(box, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(0);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info;
  ZeroMemory(&info, sizeof(info));
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = 0;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
  bool saved = false;
  if (bitmap != 0) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    SelectObject(memory, old);
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * height;
    BITMAPFILEHEADER header;
    ZeroMemory(&header, sizeof(header));
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(header) + sizeof(info.bmiHeader);
    header.bfSize = header.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    FILE* file = fopen(path, "wb");
    if (file != 0) {
      saved = fwrite(&header, sizeof(header), 1, file) == 1 &&
              fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, file) == 1 &&
              fwrite(bits, imageSize, 1, file) == 1;
      fclose(file);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(0, screen);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: boxanswer OUTPUT-DIRECTORY LAST-CAPTION TIMEOUT-MS\n", stderr);
    return 2;
  }
  const char* directory = argv[1];
  const char* lastCaption = argv[2];
  const DWORD timeout = static_cast<DWORD>(atol(argv[3]));
  HWND probe = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, 0, 0, 0, 0);
  if (probe == 0) {
    fputs("boxanswer: no window can be made: Wine's desktop did not start\n", stderr);
    return 3;
  }
  DestroyWindow(probe);
  char readyPath[MAX_PATH];
  snprintf(readyPath, sizeof(readyPath), "%s\\ready", directory);
  FILE* ready = fopen(readyPath, "wb");
  if (ready != 0) fclose(ready);
  const DWORD start = GetTickCount();
  for (HWND box; (box = WaitForShownBox(answered, start, timeout)) != 0;) {
    // Mark the moment the box was seen fully shown, for timing.
    char shownPath[MAX_PATH];
    snprintf(shownPath, sizeof(shownPath), "%s\\box-%d.shown", directory, answered.Count + 1);
    FILE* shown = fopen(shownPath, "wb");
    if (shown != 0) fclose(shown);
    Sleep(300);  // let it paint
    RedrawWindow(box, 0, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(200);
    static char caption[256];
    static char text[8192];
    ReadBox(box, caption, sizeof(caption), text, sizeof(text));
    const int n = MarkSeen(&answered, box);
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%s\\box-%d.bmp", directory, n);
    SaveBitmap(box, path);
    SaveBoxText(directory, n, caption, text);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (strcmp(caption, lastCaption) == 0) return 0;
    if (n == SeenBoxes::Most) return 1;
  }
  return 1;
}
