// The time the sound system is given for a group of calls (the mixer probe,
// the start of a recording, the clip's playback). Each call is waited for at
// most what is left, and the time it took is taken off, so that however
// slowly the sound system answers, or if it never does, the group is over
// within its bound.
#ifndef KALVORN_PROBES_SOUNDBUDGET_H
#define KALVORN_PROBES_SOUNDBUDGET_H

#include "platform/Platform.h"

struct SoundBudget {
  uint32_t LeftMs;
  // A call was not answered in its time, or not made for want of time: what
  // it would have told is unknown, not absent.
  bool StoppedAnswering;
  // A call was not answered in its time and may still be in the driver: no
  // further call of its kind can be made.
  bool CallLeftRunning;
};

SoundBudget NewSoundBudget(uint32_t ms);

// Takes the time a call took off the budget and says what its result counts
// as: an answer that came after the time it was given counts as none, and a
// call not answered uses up all that was left.
PlatformResult TakeCallTime(SoundBudget* budget, uint32_t tookMs, PlatformResult result);

// Makes one sound call, `call(boundMs)`, with what is left of the budget as
// its bound. A call refused for want of time is not made and, like one
// answered late or not at all, gives PlatformNoAnswer.
template <typename Call>
PlatformResult CallWithin(Platform& platform, SoundBudget* budget, Call call) {
  if (budget->LeftMs == 0) {
    budget->StoppedAnswering = true;
    return PlatformNoAnswer;
  }
  const uint32_t startedMs = platform.Milliseconds();
  const PlatformResult result = call(budget->LeftMs);
  // Unsigned, so a clock that wraps around between the two readings still
  // gives the time taken.
  return TakeCallTime(budget, platform.Milliseconds() - startedMs, result);
}

#endif
