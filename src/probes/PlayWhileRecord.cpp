/*
 * Runs the play-while-record test as bounded sound calls. StartRecording opens, formats and starts
 * the device on one shared budget, and PlayTestClip plays the clip on a budget of its own.
 * StopRecording then FinishRecording close the device whatever came before.
 */
#include "probes/PlayWhileRecord.h"

#include "probes/SoundBudget.h"

const char TestClipName[] = "THREEWAV";

const WaveFormat RecordingFormat = {WaveFormatPcm, 1, 11025, 22050, 2, 16};

namespace {

// Runs open, format and record in that order on one budget and returns the first step that fails;
// an unanswered step counts as that step's refusal.
RecordStartStatus StartWithin(Platform& platform, WaveRecording* recording, SoundBudget* budget) {
  WaveDeviceId opened = 0;
  PlatformResult result = CallWithin(
      platform, budget, [&](uint32_t boundMs) { return platform.OpenWaveAudio(&opened, boundMs); });
  if (result != PlatformSuccess) {
    return RecordOpenFailed;
  }
  // Stored before the format is set, so StopRecording closes the opened device even when a later
  // step fails.
  recording->DeviceId = opened;
  result = CallWithin(platform, budget, [&](uint32_t boundMs) {
    return platform.SetRecordingFormat(opened, RecordingFormat, boundMs);
  });
  if (result != PlatformSuccess) {
    return RecordFormatFailed;
  }
  result = CallWithin(platform, budget,
                      [&](uint32_t boundMs) { return platform.StartRecord(opened, boundMs); });
  if (result != PlatformSuccess) {
    return RecordCommandFailed;
  }
  return RecordStarted;
}

}  // namespace

RecordStartStatus StartRecording(Platform& platform, WaveRecording* recording) {
  // Zeroed first, so a failed open leaves device 0 for StopRecording.
  recording->DeviceId = 0;
  SoundBudget budget = NewSoundBudget(RecordingStartBoundMs);
  const RecordStartStatus status = StartWithin(platform, recording, &budget);
  recording->StoppedAnswering = budget.StoppedAnswering;
  return status;
}

ClipPlayback PlayTestClip(Platform& platform, ModuleInstance instance) {
  SoundBudget budget = NewSoundBudget(PlaybackBoundMs);
  const PlatformResult result = CallWithin(platform, &budget, [&](uint32_t boundMs) {
    return platform.PlayResourceClip(TestClipName, instance, boundMs);
  });
  // An answer that came after its time counts as none, so it sets StoppedAnswering rather than
  // counting as played.
  const ClipPlayback playback = {result == PlatformSuccess, result == PlatformNoAnswer};
  return playback;
}

void StopRecording(Platform& platform, const WaveRecording& recording) {
  // The close gets its own bound, not what the start's budget left.
  platform.CloseDevice(recording.DeviceId, RecordingCloseBoundMs);
}

void FinishRecording(Platform& platform) { platform.FinishClose(); }
