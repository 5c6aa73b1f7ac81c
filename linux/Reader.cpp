// The launcher's helper in the operator's Wine session. It changes nothing.
// It first prints the line "kalvorn-reader", so that the launcher knows
// this Wine runs this build; all text is UTF-8.
//
// Usage: reader.exe --list-mixers
//          prints each mixer: its index, its name, and whether it is a
//          playback or a recording device, separated by tabs
//
// Like the checker, it links no C runtime (so only this project's code
// ships in it): it starts at its own entry, writes with WriteFile and
// formats with wsprintfA.
#include <windows.h>

#include <mmsystem.h>

namespace {

const char Marker[] = "kalvorn-reader\n";

// Writes `length` bytes (all of `text` when -1) to the standard output,
// unchanged: the byte counts the launcher reads are exact.
void Print(const char* text, int length = -1) {
  if (length < 0) {
    length = lstrlenA(text);
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  while (length > 0 && (WriteFile(out, text, static_cast<DWORD>(length), &written, 0) != 0) &&
         written > 0) {
    text += written;
    length -= static_cast<int>(written);
  }
}

// What kind of device a mixer stands for, told by its destinations.
const char* MixerKind(UINT index) {
  HMIXER mixer = 0;
  if (mixerOpen(&mixer, index, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) {
    return "cannot be opened";
  }
  MIXERCAPSA caps;
  ZeroMemory(&caps, sizeof(caps));
  bool playback = false;
  bool recording = false;
  if (mixerGetDevCapsA(reinterpret_cast<UINT_PTR>(mixer), &caps, sizeof(caps)) ==
      MMSYSERR_NOERROR) {
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
      MIXERLINEA line;
      ZeroMemory(&line, sizeof(line));
      line.cbStruct = sizeof(line);
      line.dwDestination = d;
      if (mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                            MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) {
        continue;
      }
      if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        recording = true;
      } else if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ||
                 line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_HEADPHONES) {
        playback = true;
      }
    }
  }
  mixerClose(mixer);
  if (playback && recording) {
    return "playback and recording";
  }
  if (playback) {
    return "playback";
  }
  if (recording) {
    return "recording";
  }
  return "neither playback nor recording";
}

// Names are read as Unicode, so that any device name prints whole, whatever
// the code page.
int ListMixers() {
  const UINT count = mixerGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    MIXERCAPSW caps;
    ZeroMemory(&caps, sizeof(caps));
    char name[4 * MAXPNAMELEN];
    if (mixerGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR ||
        WideCharToMultiByte(CP_UTF8, 0, caps.szPname, -1, name, sizeof(name), 0, 0) == 0) {
      name[0] = '\0';
    }
    char number[16];
    wsprintfA(number, "%u\t", i);
    Print(number);
    Print(name);
    Print("\t");
    Print(MixerKind(i));
    Print("\n");
  }
  return 0;
}

int Run() {
  Print(Marker);
  const char* line = GetCommandLineA();
  const int length = lstrlenA(line);
  const char option[] = "--list-mixers";
  const int optionLength = sizeof(option) - 1;
  if (length >= optionLength && lstrcmpA(line + length - optionLength, option) == 0) {
    return ListMixers();
  }
  DWORD written = 0;
  const char usage[] = "usage: reader --list-mixers\n";
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), usage, sizeof(usage) - 1, &written, 0);
  return 2;
}

}  // namespace

// Named in the link options as the image's entry point.
extern "C" void ReaderEntry() { ExitProcess(static_cast<UINT>(Run())); }
