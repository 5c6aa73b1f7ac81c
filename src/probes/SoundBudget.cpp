/*
 * Charges each call's time to its budget: 300 ms taken of 1000 leaves 700. An unanswered or late
 * call empties it, so every later CallWithin fails without calling.
 */
#include "probes/SoundBudget.h"

SoundBudget NewSoundBudget(uint32_t ms) {
  SoundBudget budget = {ms, false, false};
  return budget;
}

PlatformResult TakeCallTime(SoundBudget* budget, uint32_t tookMs, PlatformResult result) {
  if (result == PlatformNoAnswer) {
    budget->CallLeftRunning = true;
  } else if (tookMs > budget->LeftMs) {
    result = PlatformNoAnswer;
  }
  if (result == PlatformNoAnswer) {
    budget->StoppedAnswering = true;
    budget->LeftMs = 0;
  } else {
    budget->LeftMs -= tookMs;
  }
  return result;
}
