/*
 * Holds the report's fixed texts and the routines that build and show it. A run fills one Report
 * with AppendToReport, adds the score from FormatScore, and passes each box to ShowBox. ShowBox
 * first copies the box to the standard output through TellBox, then shows it, so a program reading
 * the output learns of a box even when the desktop refuses it. TellStart's line is written before
 * any box.
 */
#include "check/Report.h"

#include "check/Settings.h"

// CheckRun also passes this caption to RaiseShownBox, so a second start can find this run's report
// box and bring it to the front.
const char ReportCaption[] = KALVORN_REPORT_CAPTION;

const char LineInputCaption[] = "Tarvenix Sound";
const char LineInputMessage[] =
    "Kalvorn failed to find a LINE input. Some sound board drivers label it "
    "AUX instead. Kalvorn is adjusting your TARVENIX.INI to look for the "
    "other kind of label the next time you run it";

const char AlreadyRunningCaption[] = "Kalvorn";
const char AlreadyRunningMessage[] =
    "Kalvorn is already running. Its report shows when its check is done; "
    "this second start checks and changes nothing.";

const char NoMixerPassage[] =
    "\nOops. There appears to be no mixer on your machine. No automatic L/R "
    "switching will be possible.\n";
const char NoFaderPassage[] =
    "\nTarvenix failed to locate the main L/R fader. Automatic routing of two "
    "radio audio will NOT be possible.\n";
const char NoWaveMutePassage[] =
    "\nTarvenix failed to find a wave mute switch on the output mixer. It will "
    "not be possible to automatically route your mic through your sound board "
    "to two radios on the L/R sound board outputs.\n";
const char NoMicMutePassage[] =
    "\nTarvenix failed to find a mic mute switch on the output mixer. It will "
    "not be possible to automatically route your mic through your sound "
    "board.\n";
const char BothMutesPassage[] =
    "\nYour sound board has mute switches for both waveform audio and "
    "microphone on its output mixer. Tarvenix will use these to automatically "
    "route mic audio or wave file recordings through to two radios on the L/R "
    "sound board outputs.\n";
const char InputSwitchingPassage[] =
    "\nYour sound board does allow Tarvenix to automatically switch in the mic "
    "for SHIFT+F key recording and back to the line input for tape loop "
    "recording\n";
const char NoInputSwitchingPassage[] =
    "\nKalvorn could not find a MUX or MUTE switches for MIC and LINE on your "
    "board's waveform input. Tarvenix will be unable to automatically switch "
    "in the mic for the SHIFT+F keys and back to the line input for tape loop "
    "recording.\n";
const char RecordingFailedPassage[] =
    "\nOops. Failed to even start a recording session on the sound board. No "
    "sound operations are possible.\n";
const char PlayWhileRecordingPassage[] =
    "\nYour sound board does support simultaneous play and record. It will "
    "support Dravoly on two radios\n";
const char NoPlayWhileRecordingPassage[] =
    "\nYour sound board does NOT support simultaneous play and record. It will "
    "NOT support Dravoly on two radios simultaneously\n";
// ReportUnanswered assembles these pieces: with the mixer and the clip unanswered, the report
// reads "during the mixer check and the test clip. What it did not answer...".
const char NoAnswerLead[] = "\nYour sound system stopped answering during ";
const char NoAnswerMixerPart[] = "the mixer check";
const char NoAnswerRecordingPart[] = "the start of the recording";
const char NoAnswerClipPart[] = "the test clip";
const char NoAnswerRest[] =
    ". What it did not answer is unknown, not absent: the passages above about "
    "it may not hold for your sound board, the score counts none of it, and "
    "the settings that depend on it were left as they were (any other was "
    "written as usual).";
const char NoAnswerClipNotPlayed[] =
    " The test clip was not played: without the recording's answer it could "
    "not tell whether your board plays while it records.";
const char NoAnswerEnd[] = " Run Kalvorn again once your sound system works.\n";
const char FullSupportVerdict[] =
    "\n\nYOUR SOUND BOARD APPEARS TO HAVE FULL SUPPORT FOR ALL TARVENIX "
    "FUNCTIONS. \n\nThis program does NOT guarantee your sound board will "
    "actually work with Tarvenix. But yours has a much better chance than "
    "those that fail this test.\n";
const char NoFullSupportVerdict[] =
    "\n\nYOUR SOUND BOARD DOES NOT SUPPORT FULL TWO-RADIO OPERATION\n";
const char ScoreLead[] = "\n\nYour board's score is: ";

namespace {

// The length of a text no longer than a report (bounded, the loop is not
// the C runtime's strlen, which the program does not link).
uint32_t Length(const char* text) {
  // Stopping at ReportCapacity caps the count at 4096 even for a text with no terminator within
  // that span.
  uint32_t length = 0;
  while (length < ReportCapacity && text[length] != '\0') {
    ++length;
  }
  return length;
}

void TellBox(Platform& platform, const char* text, const char* caption) {
  const uint32_t captionLength = Length(caption);
  const uint32_t textLength = Length(text);
  // The longest header, "box " plus two signed 32-bit decimals, a space and a line feed, is 28
  // bytes, well within 40.
  char header[40] = "box ";
  FormatDecimal(static_cast<int32_t>(captionLength), header + 4);
  // Length finds the terminator FormatDecimal left, which the space or line feed then overwrites;
  // the header is written by count, so it needs no terminator. For caption "Kalvorn" and a 20-byte
  // text, it is "box 7 20\n" and `at` is 9.
  uint32_t at = Length(header);
  header[at++] = ' ';
  FormatDecimal(static_cast<int32_t>(textLength), header + at);
  at = Length(header);
  header[at++] = '\n';
  platform.WriteOutput(header, at);
  platform.WriteOutput(caption, captionLength);
  platform.WriteOutput(text, textLength);
  platform.WriteOutput("\n", 1);
}

}  // namespace

void TellStart(Platform& platform) {
  const char line[] = "kalvorn-checker\n";
  platform.WriteOutput(line, sizeof(line) - 1);
}

void ShowBox(Platform& platform, const char* text, const char* caption) {
  TellBox(platform, text, caption);
  const uint32_t startMs = platform.Milliseconds();
  // ShowMessageBox fails at once when the box cannot be shown. With a 750 ms bound and 250 ms
  // pauses, that makes about four tries: at 0, 250, 500 and 750 ms. The unsigned subtraction stays
  // correct across a wrap of the clock.
  while (!platform.ShowMessageBox(text, caption, MessageBoxOk) &&
         platform.Milliseconds() - startMs < BoxRetryMs) {
    platform.Pause(BoxRetryPauseMs);
  }
}

void ClearReport(Report* report) {
  report->Text[0] = '\0';
  report->Length = 0;
}

void AppendToReport(Report* report, const char* text) {
  uint32_t length = report->Length;
  // Keeping `length + 1` below the capacity reserves the last slot for the terminator, so the text
  // holds at most 4095 characters. Once full, later appends add nothing.
  while (*text != '\0' && length + 1 < ReportCapacity) {
    report->Text[length++] = *text++;
  }
  report->Text[length] = '\0';
  report->Length = length;
}

void FormatScore(uint32_t value, char* buffer) {
  static const char HexDigits[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  // The do-while emits one digit even for 0, so a score of 0 prints "0".
  do {
    // Digits are collected lowest first and then written in reverse. For example, 0x65, from
    // ScoreWaveMute | ScoreRecording | ScoreMixer, becomes "65\n".
    digits[count++] = HexDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  // At most 8 hex digits, a line feed and the terminator fit the 10 characters the buffer must
  // hold.
  char* out = buffer;
  while (count > 0) {
    *out++ = digits[--count];
  }
  *out++ = '\n';
  *out = '\0';
}
