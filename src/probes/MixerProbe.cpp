#include "probes/MixerProbe.h"

#include "probes/SoundBudget.h"

const uint32_t LineInputTypes[2] = {ComponentTypeSrcLine, ComponentTypeSrcAuxiliary};

namespace {

// One probe's open mixer, and the time its driver has left.
struct MixerScan {
  Platform* System;  // the platform every call of the scan goes through
  MixerHandle Mixer;
  SoundBudget Budget;
};

bool HasControl(MixerScan* scan, uint32_t lineId, uint32_t controlType) {
  return CallWithin(*scan->System, &scan->Budget, [&](uint32_t boundMs) {
           return scan->System->FindLineControl(scan->Mixer, lineId, controlType, boundMs);
         }) == PlatformSuccess;
}

// A line is read into a cleared record, and a line whose query failed is
// passed over: the checker never acts on what a failed query left behind.
template <typename Query>
bool ReadLine(MixerScan* scan, MixerLine* line, Query query) {
  const MixerLine cleared = {0, 0, 0, 0};
  *line = cleared;
  return CallWithin(*scan->System, &scan->Budget, query) == PlatformSuccess;
}

// What a destination's sources offer of the two kinds a side looks for.
struct SourceFinding {
  bool Found[2];
  bool MuteFound[2];
};

// Reads every source of `destination` and, for each of the kind
// `kinds[k]`, whether it has a mute (the last such source found stands). A
// source that was never read for want of an answer could have taken a mute
// back, so then no mute is claimed; a mute query that went unanswered
// already leaves its own flag "no". The sources found stand as answered.
SourceFinding ScanSources(MixerScan* scan, uint32_t destination, uint32_t sourceCount,
                          const uint32_t* kinds) {
  SourceFinding finding = {{false, false}, {false, false}};
  bool unread = false;
  MixerLine line;
  for (uint32_t s = 0; s < sourceCount; ++s) {
    const bool read = ReadLine(scan, &line, [&](uint32_t boundMs) {
      return scan->System->GetSourceLine(scan->Mixer, destination, s, &line, boundMs);
    });
    if (!read) {
      unread = unread || scan->Budget.StoppedAnswering;
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      if (line.ComponentType == kinds[k]) {
        finding.Found[k] = true;
        finding.MuteFound[k] = HasControl(scan, line.LineId, ControlTypeMute);
        break;
      }
    }
  }
  if (unread) {
    finding.MuteFound[0] = false;
    finding.MuteFound[1] = false;
  }
  return finding;
}

void ScanSpeakers(MixerScan* scan, uint32_t destination, const MixerLine& speakers,
                  MixerCapabilities* caps) {
  caps->OutputFaderFound = HasControl(scan, speakers.LineId, ControlTypeVolume);
  const uint32_t kinds[2] = {ComponentTypeSrcWaveOut, ComponentTypeSrcMicrophone};
  const SourceFinding finding = ScanSources(scan, destination, speakers.SourceCount, kinds);
  caps->OutputWaveMuteFound = finding.MuteFound[0];
  caps->OutputMicMuteFound = finding.MuteFound[1];
  caps->OutputStoppedAnswering = scan->Budget.StoppedAnswering;
}

void ScanWaveIn(MixerScan* scan, uint32_t destination, const MixerLine& waveIn, uint32_t profile,
                LineInputMissing& lineInputMissing, MixerCapabilities* caps) {
  caps->InputSelectorFound = HasControl(scan, waveIn.LineId, ControlTypeMux) ||
                             HasControl(scan, waveIn.LineId, ControlTypeMixer);
  const uint32_t kinds[2] = {LineInputTypes[profile], ComponentTypeSrcMicrophone};
  const SourceFinding finding = ScanSources(scan, destination, waveIn.SourceCount, kinds);
  caps->InputLineFound = finding.Found[0];
  caps->InputLineMuteFound = finding.MuteFound[0];
  caps->InputMicFound = finding.Found[1];
  caps->InputMicMuteFound = finding.MuteFound[1];
  caps->InputStoppedAnswering = scan->Budget.StoppedAnswering;
  // A driver that stopped answering has not shown that the line input is
  // missing: the profile that may be right is kept for the next run.
  if (!caps->InputLineFound && !scan->Budget.StoppedAnswering) {
    lineInputMissing.Tell(profile + 1);
  }
}

}  // namespace

MixerCapabilities ProbeMixer(Platform& platform, uint32_t mixerIndex, uint32_t profile,
                             LineInputMissing& lineInputMissing) {
  MixerCapabilities caps = {false, false, false, false, false, false,
                            false, false, false, false, false, false};
  if (profile > 1) {
    profile = 0;
  }
  MixerScan scan = {&platform, 0, NewSoundBudget(MixerBoundMs - MixerCloseMs)};
  CallWithin(platform, &scan.Budget, [&](uint32_t boundMs) {
    return platform.OpenMixer(mixerIndex, &scan.Mixer, boundMs);
  });
  if (scan.Mixer == 0) {
    caps.OutputStoppedAnswering = scan.Budget.StoppedAnswering;
    caps.InputStoppedAnswering = scan.Budget.StoppedAnswering;
    caps.MixerStoppedAnswering = scan.Budget.StoppedAnswering;
    return caps;
  }
  caps.MixerOpened = true;

  uint32_t destinationCount = 0;
  bool speakersDone = false;
  bool waveInDone = false;
  const PlatformResult counted = CallWithin(platform, &scan.Budget, [&](uint32_t boundMs) {
    return platform.GetDestinationCount(scan.Mixer, &destinationCount, boundMs);
  });
  // A destination not read for want of an answer may be either side's.
  bool unread = counted == PlatformNoAnswer;
  if (counted == PlatformSuccess) {
    MixerLine line;
    for (uint32_t d = 0; d < destinationCount; ++d) {
      const bool read = ReadLine(&scan, &line, [&](uint32_t boundMs) {
        return platform.GetDestinationLine(scan.Mixer, d, &line, boundMs);
      });
      if (!read) {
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
        ScanWaveIn(&scan, d, line, profile, lineInputMissing, &caps);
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
  caps.MixerStoppedAnswering = caps.OutputStoppedAnswering || caps.InputStoppedAnswering;
  if (!scan.Budget.CallLeftRunning) {
    platform.CloseMixer(scan.Mixer, scan.Budget.LeftMs + MixerCloseMs);
  }
  return caps;
}
