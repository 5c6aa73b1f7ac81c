#include "probes/MixerProbe.h"

#include "check/Report.h"
#include "check/Settings.h"
#include "probes/SoundBudget.h"

const uint32_t LineInputTypes[2] = {ComponentTypeSrcLine,
                                    ComponentTypeSrcAuxiliary};

const char LineInputCaption[] = "Tarvenix Sound";
const char LineInputMessage[] =
    "Kalvorn failed to find a LINE input. Some sound board drivers label it "
    "AUX instead. Kalvorn is adjusting your TARVENIX.INI to look for the "
    "other kind of label the next time you run it";

namespace {

// One probe's open mixer, and the time its driver has left.
struct MixerScan {
  Platform* System;  // the platform every call of the scan goes through
  MixerHandle Mixer;
  SoundBudget Budget;
};

bool HasControl(MixerScan* scan, uint32_t lineId, uint32_t controlType) {
  if (!BeginSoundCall(*scan->System, &scan->Budget)) {
    return false;
  }
  const PlatformResult result = scan->System->FindLineControl(
      scan->Mixer, lineId, controlType, scan->Budget.LeftMs);
  EndSoundCall(*scan->System, &scan->Budget, result);
  return result == PlatformSuccess;
}

// A line is read into a cleared record, and a line whose query failed is
// passed over: the checker never acts on what a failed query left behind.
bool ReadLine(MixerScan* scan, uint32_t destination, bool isSource,
              uint32_t source, MixerLine* line) {
  const MixerLine cleared = {0, 0, 0, 0};
  *line = cleared;
  if (!BeginSoundCall(*scan->System, &scan->Budget)) {
    return false;
  }
  const PlatformResult result =
      isSource ? scan->System->GetSourceLine(scan->Mixer, destination, source,
                                             line, scan->Budget.LeftMs)
               : scan->System->GetDestinationLine(scan->Mixer, destination,
                                                  line, scan->Budget.LeftMs);
  EndSoundCall(*scan->System, &scan->Budget, result);
  return result == PlatformSuccess;
}

void ScanSpeakers(MixerScan* scan, uint32_t destination,
                  const MixerLine& speakers, MixerCapabilities* caps) {
  caps->OutputFaderFound = HasControl(scan, speakers.LineId, ControlTypeVolume);
  const uint32_t sourceCount = speakers.SourceCount;
  bool unread = false;
  MixerLine line;
  for (uint32_t s = 0; s < sourceCount; ++s) {
    if (!ReadLine(scan, destination, true, s, &line)) {
      unread = unread || scan->Budget.StoppedAnswering;
      continue;
    }
    if (line.ComponentType == ComponentTypeSrcWaveOut) {
      caps->OutputWaveMuteFound =
          HasControl(scan, line.LineId, ControlTypeMute);
    } else if (line.ComponentType == ComponentTypeSrcMicrophone) {
      caps->OutputMicMuteFound = HasControl(scan, line.LineId, ControlTypeMute);
    }
  }
  // A source that was never read for want of an answer could have taken a
  // mute back, so then neither is claimed; a mute query that went
  // unanswered already leaves its own flag "no". The fader stands as
  // answered.
  if (unread) {
    caps->OutputWaveMuteFound = false;
    caps->OutputMicMuteFound = false;
  }
  caps->OutputStoppedAnswering = scan->Budget.StoppedAnswering;
}

void ScanWaveIn(MixerScan* scan, uint32_t destination, const MixerLine& waveIn,
                uint32_t profile, MixerCapabilities* caps) {
  caps->InputSelectorFound = HasControl(scan, waveIn.LineId, ControlTypeMux) ||
                             HasControl(scan, waveIn.LineId, ControlTypeMixer);
  const uint32_t sourceCount = waveIn.SourceCount;
  bool unread = false;
  MixerLine line;
  for (uint32_t s = 0; s < sourceCount; ++s) {
    if (!ReadLine(scan, destination, true, s, &line)) {
      unread = unread || scan->Budget.StoppedAnswering;
      continue;
    }
    if (line.ComponentType == LineInputTypes[profile]) {
      caps->InputLineFound = true;
      caps->InputLineMuteFound = HasControl(scan, line.LineId, ControlTypeMute);
    } else if (line.ComponentType == ComponentTypeSrcMicrophone) {
      caps->InputMicFound = true;
      caps->InputMicMuteFound = HasControl(scan, line.LineId, ControlTypeMute);
    }
  }
  // As on the output side; the sources found and the selector stand as
  // answered.
  if (unread) {
    caps->InputLineMuteFound = false;
    caps->InputMicMuteFound = false;
  }
  caps->InputStoppedAnswering = scan->Budget.StoppedAnswering;
  // A driver that stopped answering has not shown that the line input is
  // missing: the profile that may be right is kept for the next run.
  if (!caps->InputLineFound && !scan->Budget.StoppedAnswering) {
    ShowBox(*scan->System, LineInputMessage, LineInputCaption);
    WriteLineInProfile(*scan->System, static_cast<int32_t>(profile) + 1);
  }
}

}  // namespace

MixerCapabilities ProbeMixer(Platform& platform, uint32_t mixerIndex,
                             uint32_t profile) {
  MixerCapabilities caps = {false, false, false, false, false, false,
                            false, false, false, false, false, false};
  if (profile > 1) {
    profile = 0;
  }
  MixerScan scan = {&platform, 0, NewSoundBudget(MixerBoundMs - MixerCloseMs)};
  BeginSoundCall(platform, &scan.Budget);
  const PlatformResult opened =
      platform.OpenMixer(mixerIndex, &scan.Mixer, scan.Budget.LeftMs);
  EndSoundCall(platform, &scan.Budget, opened);
  if (scan.Mixer == 0) {
    caps.OutputStoppedAnswering = scan.Budget.StoppedAnswering;
    caps.InputStoppedAnswering = scan.Budget.StoppedAnswering;
    caps.MixerStoppedAnswering = scan.Budget.StoppedAnswering;
    return caps;
  }
  caps.MixerOpened = true;

  uint32_t destinationCount = 0;
  PlatformResult counted = PlatformNoAnswer;
  bool speakersDone = false;
  bool waveInDone = false;
  if (BeginSoundCall(platform, &scan.Budget)) {
    counted = platform.GetDestinationCount(scan.Mixer, &destinationCount,
                                           scan.Budget.LeftMs);
    EndSoundCall(platform, &scan.Budget, counted);
  }
  // A destination not read for want of an answer may be either side's.
  bool unread = counted == PlatformNoAnswer;
  if (counted == PlatformSuccess) {
    MixerLine line;
    for (uint32_t d = 0; d < destinationCount; ++d) {
      if (!ReadLine(&scan, d, false, 0, &line)) {
        unread = unread || scan.Budget.StoppedAnswering;
        continue;
      }
      if ((line.LineFlags & LineFlagSource) != 0) {
        continue;
      }
      if (line.ComponentType == ComponentTypeDstSpeakers && !speakersDone) {
        speakersDone = true;
        ScanSpeakers(&scan, d, line, &caps);
      } else if (line.ComponentType == ComponentTypeDstWaveIn && !waveInDone) {
        waveInDone = true;
        ScanWaveIn(&scan, d, line, profile, &caps);
      }
    }
  }
  // The findings are all in before the close, whose answer adds nothing.
  // The close has its own time kept back, so an answered mixer is always
  // closed before the recording starts; after a call that never came back
  // there is no driver left to ask.
  if (!speakersDone) {
    caps.OutputStoppedAnswering = unread;
  }
  if (!waveInDone) {
    caps.InputStoppedAnswering = unread;
  }
  // A call unanswered once both sides were read takes nothing back.
  caps.MixerStoppedAnswering =
      caps.OutputStoppedAnswering || caps.InputStoppedAnswering;
  if (!scan.Budget.CallLeftRunning) {
    platform.CloseMixer(scan.Mixer, scan.Budget.LeftMs + MixerCloseMs);
  }
  return caps;
}
