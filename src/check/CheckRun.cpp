#include "check/CheckRun.h"

#include "check/Report.h"
#include "check/Settings.h"
#include "probes/PlayWhileRecord.h"

// The time of a run that is not the sound system's: the start of the
// process, the settings file, the threads.
const uint32_t RunOverheadMs = 3000;
// Every wait before the report: the sound system's groups (the device's
// close only where all else answered), and the line-input box and the
// report box each tried again for a desktop that refuses them.
static_assert(MixerBoundMs + RecordingStartBoundMs + PlaybackBoundMs + RecordingCloseBoundMs +
                      2 * (BoxRetryMs + BoxRetryPauseMs) + RunOverheadMs <=
                  RunBoundMs,
              "the report shows within RunBoundMs however the sound fails");

namespace {

struct CheckState {
  uint32_t Score;
  bool FullSupport;
  Report Text;
};

// Adds `bit` to the score when `present`; otherwise reports `missingPassage`
// and gives up full support.
void Grade(CheckState* state, bool present, uint32_t bit, const char* missingPassage) {
  if (present) {
    state->Score |= bit;
  } else {
    AppendToReport(&state->Text, missingPassage);
    state->FullSupport = false;
  }
}

// Says which parts of the run the sound system did not answer, if any, and
// that the clip was not played when it was not.
void ReportUnanswered(Report* report, const bool* unanswered, const char* const* parts,
                      int partCount, bool clipNotPlayed) {
  int left = 0;
  for (int i = 0; i < partCount; ++i) {
    left += unanswered[i] ? 1 : 0;
  }
  if (left == 0) {
    return;
  }
  AppendToReport(report, NoAnswerLead);
  for (int i = 0; i < partCount; ++i) {
    if (unanswered[i]) {
      AppendToReport(report, parts[i]);
      --left;
      AppendToReport(report, left > 1 ? ", " : left == 1 ? " and " : "");
    }
  }
  AppendToReport(report, NoAnswerRest);
  AppendToReport(report, clipNotPlayed ? NoAnswerClipNotPlayed : "");
  AppendToReport(report, NoAnswerEnd);
}

}  // namespace

void LineInputNotice::Tell(uint32_t nextProfile) {
  ShowBox(platform_, LineInputMessage, LineInputCaption);
  WriteLineInProfile(platform_, static_cast<int32_t>(nextProfile));
}

int CheckRun(Platform& platform, ModuleInstance instance) {
  TellStart(platform);
  // A second start while one runs would record and write beside it (a
  // driver that records for one at a time would fail the later one, which
  // would then write its failure over the first's finding): it only points
  // to the first.
  if (!platform.ClaimSoleRun()) {
    if (!platform.RaiseShownBox(ReportCaption)) {
      ShowBox(platform, AlreadyRunningMessage, AlreadyRunningCaption);
    }
    return 0;
  }

  CheckState state;
  state.Score = 0;
  state.FullSupport = true;
  ClearReport(&state.Text);

  const uint32_t profile = ReadLineInProfile(platform);
  const uint32_t mixerIndex = ReadMixerIndex(platform);

  LineInputNotice lineInputNotice(platform);
  const MixerCapabilities caps = ProbeMixer(platform, mixerIndex, profile, lineInputNotice);
  Grade(&state, caps.MixerOpened, ScoreMixer, NoMixerPassage);
  Grade(&state, caps.OutputFaderFound, ScoreOutputFader, NoFaderPassage);
  Grade(&state, caps.OutputWaveMuteFound, ScoreWaveMute, NoWaveMutePassage);
  Grade(&state, caps.OutputMicMuteFound, ScoreMicMute, NoMicMutePassage);

  const bool bothMutes = caps.OutputMicMuteFound && caps.OutputWaveMuteFound;
  if (bothMutes) {
    AppendToReport(&state.Text, BothMutesPassage);
  }
  // A setting is written only from what the sound system answered (this
  // one from the output side alone); else the value Tarvenix has stays.
  if (!caps.OutputStoppedAnswering) {
    WriteEchoMicSetting(platform, bothMutes);
  }

  const bool inputSwitching =
      (caps.InputSelectorFound && caps.InputMicFound && caps.InputLineFound) ||
      (caps.InputMicMuteFound && caps.InputLineMuteFound);
  if (inputSwitching) {
    AppendToReport(&state.Text, InputSwitchingPassage);
  }
  Grade(&state, inputSwitching, ScoreInputSwitching, NoInputSwitchingPassage);

  WaveRecording recording;
  const RecordStartStatus status = StartRecording(platform, &recording);
  Grade(&state, status == RecordStarted, ScoreRecording, RecordingFailedPassage);

  // Played whatever the recording's answer was: a board may still play the
  // clip. But where the device never answered its start, nothing is known to
  // have been recording, so nothing the clip does could count: it is not
  // played, and its time is not waited out.
  ClipPlayback clip = {false, false};
  if (!recording.StoppedAnswering) {
    clip = PlayTestClip(platform, instance);
  }
  const bool played = clip.PlayedWhileRecording;
  if (played) {
    AppendToReport(&state.Text, PlayWhileRecordingPassage);
  }
  Grade(&state, played, ScorePlayWhileRecording, NoPlayWhileRecordingPassage);
  if (!clip.StoppedAnswering && !recording.StoppedAnswering) {
    WriteStopLoopSetting(platform, played);
  }

  // The close is sent. Where the sound system answered all along, it is
  // waited for before the report, as it takes no time; where a part stopped
  // answering, the report shows while it is made (a driver that holds the
  // clip up may hold the close up too).
  StopRecording(platform, recording);
  if (!recording.StoppedAnswering && !clip.StoppedAnswering) {
    FinishRecording(platform);
  }

  const bool unanswered[] = {caps.MixerStoppedAnswering, recording.StoppedAnswering,
                             clip.StoppedAnswering};
  const char* const parts[] = {NoAnswerMixerPart, NoAnswerRecordingPart, NoAnswerClipPart};
  ReportUnanswered(&state.Text, unanswered, parts, 3, recording.StoppedAnswering);

  AppendToReport(&state.Text, state.FullSupport ? FullSupportVerdict : NoFullSupportVerdict);
  char scoreText[12];
  FormatScore(state.Score, scoreText);
  AppendToReport(&state.Text, ScoreLead);
  AppendToReport(&state.Text, scoreText);

  ShowBox(platform, state.Text.Text, ReportCaption);
  FinishRecording(platform);
  return 0;
}
