/*
 * Implements the Platform interface in memory for the tests. Each sound call first passes through
 * Unanswered, which logs its name in Calls and its bound in BoundsGiven, moves the clock Now on
 * and decides whether the call ran out its bound; only after that does the call look at its own
 * data. Mixer handles are one-based indices into Mixers cast to pointers, and line IDs encode
 * destination and source indices so LineFor can find a line again. Profile reads and writes go to
 * SimSettingsFile and log the file name they were given. A device close is split between
 * CloseDevice and FinishClose.
 */
#include "SimulatedBoard.h"

#include <stdlib.h>
#include <strings.h>

#include <sstream>

namespace {

const PlatformResult InvalidHandle = 5;  // MMSYSERR_INVALHANDLE
const PlatformResult NotFound = 1024;    // MIXERR_INVALLINE
const PlatformResult NoControl = 1025;   // MIXERR_INVALCONTROL
const PlatformResult BadDeviceId = 257;  // MCIERR_INVALID_DEVICE_ID

// Destination 1 gets 0xFFFF0001, and source 1 of destination 1 gets (2 << 16) | 1 = 0x00020001;
// the high halves differ for any destination below 0xFFFE, so LineFor never mistakes one kind for
// the other.
uint32_t DestinationLineId(uint32_t d) { return 0xFFFF0000u | d; }
uint32_t SourceLineId(uint32_t d, uint32_t s) { return ((d + 1) << 16) | s; }

// Only type, flags, ID and source count are written; the caller supplies the ID and count, and
// source lines are given a count of 0.
void Fill(const SimLine& from, uint32_t lineId, uint32_t sourceCount, MixerLine* line) {
  line->LineId = lineId;
  line->LineFlags = from.Flags;
  line->ComponentType = from.Type;
  line->SourceCount = sourceCount;
}

bool SameName(const std::string& a, const std::string& b) {
  // strcasecmp compares ASCII without regard to case, so "tvsound" finds a section stored as
  // "TvSound".
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// GetPrivateProfileInt: optional sign, then decimal digits; anything else
// ends the number. The result is the 32-bit pattern of the value.
uint32_t ParseProfileInt(const std::string& text) {
  // Example: " -12x" skips the space, takes the sign, reads 12 and stops at 'x', giving 0u - 12 =
  // 0xFFFFFFF4; text with no digits gives 0, and values past 32 bits wrap.
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  return negative ? 0u - value : value;
}

}  // namespace

SimLine Source(uint32_t type, std::vector<uint32_t> controls) {
  // Flags start at 0 and the query succeeds; tests change these fields afterwards.
  return SimLine{type, std::move(controls), 0, false};
}

SimDestination Destination(uint32_t type, std::vector<uint32_t> controls,
                           std::vector<SimLine> sources) {
  return SimDestination{SimLine{type, std::move(controls), 0, false}, std::move(sources)};
}

SimDestination Speakers(std::vector<uint32_t> controls, std::vector<SimLine> sources) {
  return Destination(ComponentTypeDstSpeakers, std::move(controls), std::move(sources));
}

SimDestination WaveIn(std::vector<uint32_t> controls, std::vector<SimLine> sources) {
  return Destination(ComponentTypeDstWaveIn, std::move(controls), std::move(sources));
}

SimMixer CompleteMixer() {
  // Destination 0 is the speakers, with wave-output and microphone sources; destination 1 is
  // wave-in, with microphone and line sources. Tests reach into this layout by index, so
  // reordering it changes what they edit.
  SimMixer mixer;
  mixer.CapsFail = false;
  mixer.Destinations = {
      Speakers({ControlTypeVolume, ControlTypeMute},
               {Source(ComponentTypeSrcWaveOut, {ControlTypeMute, ControlTypeVolume}),
                Source(ComponentTypeSrcMicrophone, {ControlTypeMute})}),
      WaveIn({ControlTypeMux}, {Source(ComponentTypeSrcMicrophone, {ControlTypeMute}),
                                Source(ComponentTypeSrcLine, {ControlTypeMute})}),
  };
  return mixer;
}

std::string ControlName(uint32_t controlType) {
  switch (controlType) {
    case ControlTypeVolume:
      return "VOLUME";
    case ControlTypeMute:
      return "MUTE";
    case ControlTypeMux:
      return "MUX";
    case ControlTypeMixer:
      return "MIXER";
  }
  // An unknown control type prints as bare lower-case hexadecimal, so 0x1234 becomes "1234".
  std::ostringstream out;
  out << std::hex << controlType;
  return out.str();
}

// Settings file.

SimSettingsFile::Section* SimSettingsFile::FindSection(const std::string& name) {
  for (Section& section : sections_) {
    if (SameName(section.Name, name)) return &section;
  }
  return nullptr;
}

const SimSettingsFile::Section* SimSettingsFile::FindSection(const std::string& name) const {
  for (const Section& section : sections_) {
    if (SameName(section.Name, name)) return &section;
  }
  return nullptr;
}

void SimSettingsFile::Set(const std::string& section, const std::string& key,
                          const std::string& value) {
  // Any Set, even one made while setting up a test, makes the file count as existing.
  exists_ = true;
  Section* found = FindSection(section);
  if (found == nullptr) {
    sections_.push_back(Section{section, {}});
    // The pointer is taken after push_back, so a reallocation of sections_ cannot leave it
    // dangling.
    found = &sections_.back();
  }
  for (Entry& entry : found->Entries) {
    // A key already present keeps its place and its first spelling and only its value changes; new
    // keys go to the end of the section.
    if (SameName(entry.Key, key)) {
      entry.Value = value;
      return;
    }
  }
  found->Entries.push_back(Entry{key, value});
}

bool SimSettingsFile::Has(const std::string& section, const std::string& key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return false;
  for (const Entry& entry : found->Entries) {
    if (SameName(entry.Key, key)) return true;
  }
  return false;
}

std::string SimSettingsFile::Get(const std::string& section, const std::string& key) const {
  const Section* found = FindSection(section);
  // An absent key and an empty value both give ""; Has tells them apart, and ReadProfileInt checks
  // it first.
  if (found == nullptr) return std::string();
  for (const Entry& entry : found->Entries) {
    if (SameName(entry.Key, key)) return entry.Value;
  }
  return std::string();
}

std::string SimSettingsFile::Dump() const {
  // Sections and keys come out in the order they were first set, with no blank lines between
  // sections.
  std::string out;
  for (const Section& section : sections_) {
    out += "[" + section.Name + "]\n";
    for (const Entry& entry : section.Entries) {
      out += entry.Key + "=" + entry.Value + "\n";
    }
  }
  return out;
}

// Board.

int SimulatedBoard::CallIndex(const std::string& prefix) const {
  for (size_t i = 0; i < Calls.size(); ++i) {
    // Matches by prefix, so an empty prefix finds the first call whenever any call was made.
    if (Calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

const SimMixer* SimulatedBoard::MixerFor(MixerHandle mixer) const {
  const uintptr_t index = reinterpret_cast<uintptr_t>(mixer);
  // A handle holds its index plus one, so a null handle is rejected. OpenMixers is one count
  // shared by all mixers: once it is 0, every handle is refused.
  if (index == 0 || index > Mixers.size() || OpenMixers == 0) return nullptr;
  return &Mixers[index - 1];
}

const SimLine* SimulatedBoard::LineFor(MixerHandle mixer, uint32_t lineId) const {
  const SimMixer* found = MixerFor(mixer);
  if (found == nullptr) return nullptr;
  for (uint32_t d = 0; d < found->Destinations.size(); ++d) {
    const SimDestination& destination = found->Destinations[d];
    if (DestinationLineId(d) == lineId) return &destination.Line;
    for (uint32_t s = 0; s < destination.Sources.size(); ++s) {
      if (SourceLineId(d, s) == lineId) return &destination.Sources[s];
    }
  }
  return nullptr;
}

bool SimulatedBoard::Unanswered(const std::string& call, uint32_t boundMs) {
  // The call is logged before anything else, so calls that time out still appear in Calls.
  Calls.push_back(call);
  BoundsGiven.push_back(boundMs);
  if (!FreezeAt.empty() && call.compare(0, FreezeAt.size(), FreezeAt) == 0) {
    // frozen_ is never cleared, so from this call on every sound call is late.
    frozen_ = true;
  }
  // Example: with a 500 ms bound and AnswerMs 600, a bounded platform gives up and Now gains 500;
  // with WaitsWithoutBound the call answers and Now gains 600. rfind(NeverAnswers, 0) == 0 tests
  // for a prefix.
  const bool late = frozen_ || (AnswerMs > boundMs && !WaitsWithoutBound) ||
                    (!NeverAnswers.empty() && call.rfind(NeverAnswers, 0) == 0);
  Now += late ? boundMs : AnswerMs;
  return late;
}

PlatformResult SimulatedBoard::OpenMixer(uint32_t mixerIndex, MixerHandle* mixer,
                                         uint32_t boundMs) {
  *mixer = nullptr;
  // The handle is cleared first so a failed open leaves none behind; the call is logged and timed
  // even for an index with no mixer.
  if (Unanswered("mixerOpen " + std::to_string(mixerIndex), boundMs)) return PlatformNoAnswer;
  if (mixerIndex >= Mixers.size()) return BadDeviceId;
  ++OpenMixers;
  *mixer = reinterpret_cast<MixerHandle>(static_cast<uintptr_t>(mixerIndex) + 1);
  return PlatformSuccess;
}

PlatformResult SimulatedBoard::GetDestinationCount(MixerHandle mixer, uint32_t* destinationCount,
                                                   uint32_t boundMs) {
  if (Unanswered("mixerGetDevCaps", boundMs)) return PlatformNoAnswer;
  const SimMixer* found = MixerFor(mixer);
  if (found == nullptr) return InvalidHandle;
  if (found->CapsFail) {
    *destinationCount = 7;  // what a careless driver might leave behind
    return InvalidHandle;
  }
  *destinationCount = static_cast<uint32_t>(found->Destinations.size());
  return PlatformSuccess;
}

PlatformResult SimulatedBoard::GetDestinationLine(MixerHandle mixer, uint32_t destination,
                                                  MixerLine* line, uint32_t boundMs) {
  if (Unanswered("mixerGetLineInfo destination " + std::to_string(destination), boundMs))
    return PlatformNoAnswer;
  const SimMixer* found = MixerFor(mixer);
  if (found == nullptr) return InvalidHandle;
  // A destination past the end reports NotFound without touching the record.
  if (destination >= found->Destinations.size()) return NotFound;
  const SimDestination& d = found->Destinations[destination];
  // The record is filled before QueryFails is checked, so a failing query still leaves data in it.
  Fill(d.Line, DestinationLineId(destination), static_cast<uint32_t>(d.Sources.size()), line);
  return d.Line.QueryFails ? NotFound : PlatformSuccess;
}

PlatformResult SimulatedBoard::GetSourceLine(MixerHandle mixer, uint32_t destination,
                                             uint32_t source, MixerLine* line, uint32_t boundMs) {
  if (Unanswered(
          "mixerGetLineInfo source " + std::to_string(destination) + " " + std::to_string(source),
          boundMs))
    return PlatformNoAnswer;
  const SimMixer* found = MixerFor(mixer);
  if (found == nullptr) return InvalidHandle;
  if (destination >= found->Destinations.size()) return NotFound;
  const SimDestination& d = found->Destinations[destination];
  if (source >= d.Sources.size()) return NotFound;
  Fill(d.Sources[source], SourceLineId(destination, source), 0, line);
  return d.Sources[source].QueryFails ? NotFound : PlatformSuccess;
}

PlatformResult SimulatedBoard::FindLineControl(MixerHandle mixer, uint32_t lineId,
                                               uint32_t controlType, uint32_t boundMs) {
  std::ostringstream call;
  // For destination 1 with the mute control this logs "mixerGetLineControls ffff0001 MUTE".
  call << "mixerGetLineControls " << std::hex << lineId << " " << ControlName(controlType);
  if (Unanswered(call.str(), boundMs)) return PlatformNoAnswer;
  const SimLine* line = LineFor(mixer, lineId);
  // A closed mixer and an unknown line ID both give NotFound here, not InvalidHandle.
  if (line == nullptr) return NotFound;
  for (uint32_t control : line->Controls) {
    if (control == controlType) return PlatformSuccess;
  }
  return NoControl;
}

void SimulatedBoard::CloseMixer(MixerHandle mixer, uint32_t boundMs) {
  // The log names the mixer index; when the close goes unanswered the mixer stays counted as open.
  if (Unanswered("mixerClose " + std::to_string(reinterpret_cast<uintptr_t>(mixer) - 1), boundMs))
    return;
  if (MixerFor(mixer) != nullptr) --OpenMixers;
}

PlatformResult SimulatedBoard::OpenWaveAudio(WaveDeviceId* deviceId, uint32_t boundMs) {
  if (Unanswered("mciOpen", boundMs)) return PlatformNoAnswer;
  if (OpenWaveResult != PlatformSuccess) {
    *deviceId = 99;  // garbage that must not be trusted
    return OpenWaveResult;
  }
  *deviceId = DeviceIdToOpen;
  return PlatformSuccess;
}

PlatformResult SimulatedBoard::SetRecordingFormat(WaveDeviceId deviceId, const WaveFormat& format,
                                                  uint32_t boundMs) {
  if (Unanswered("mciSet " + std::to_string(deviceId), boundMs)) return PlatformNoAnswer;
  // The format is stored before the ID is checked, so tests can read it even when the set fails.
  FormatSent = format;
  return deviceId == DeviceIdToOpen ? SetFormatResult : BadDeviceId;
}

PlatformResult SimulatedBoard::StartRecord(WaveDeviceId deviceId, uint32_t boundMs) {
  if (Unanswered("mciRecord " + std::to_string(deviceId), boundMs)) return PlatformNoAnswer;
  return deviceId == DeviceIdToOpen ? RecordResult : BadDeviceId;
}

void SimulatedBoard::CloseDevice(WaveDeviceId deviceId, uint32_t boundMs) {
  // The close is timed by Unanswered, its end time is kept, and the clock is wound back to when it
  // was sent, so the caller goes on while the close runs. Example: Now 100 and AnswerMs 30 keep
  // 130 and restore 100; FinishClose later raises Now to 130 if it is still lower.
  const uint32_t sentMs = Now;
  closeLate_ = Unanswered("mciClose " + std::to_string(deviceId), boundMs);
  closeEndsMs_ = Now;
  Now = sentMs;
}

bool SimulatedBoard::FinishClose() {
  // The clock never goes backwards: if the caller has already passed the close's end, Now stays
  // where it is.
  Now = Now < closeEndsMs_ ? closeEndsMs_ : Now;
  return !closeLate_;
}

PlatformResult SimulatedBoard::PlayResourceClip(const char* resourceName, ModuleInstance instance,
                                                uint32_t boundMs) {
  InstanceUsed = instance;
  if (Unanswered(std::string("PlaySound ") + resourceName, boundMs)) return PlatformNoAnswer;
  // Playback time comes on top of the answer time. Example: AnswerMs 0, PlaybackMs 344 and a bound
  // of 300 add 300 and report no answer.
  if (PlaybackMs > boundMs) {  // still playing when the bound has passed
    Now += boundMs;
    return PlatformNoAnswer;
  }
  Now += PlaybackMs;
  return PlayWorks ? PlatformSuccess : PlatformFailure;
}

uint32_t SimulatedBoard::ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                                        const char* fileName) {
  // Profile calls skip Unanswered, so they never time out and never move the clock.
  Calls.push_back(std::string("ReadProfile ") + section + " " + key);
  Settings.NamesUsed.push_back(fileName);
  // The default is returned as its 32-bit pattern, so -1 gives 0xFFFFFFFF.
  if (!Settings.Has(section, key)) return static_cast<uint32_t>(defaultValue);
  return ParseProfileInt(Settings.Get(section, key));
}

bool SimulatedBoard::WriteProfileString(const char* section, const char* key, const char* value,
                                        const char* fileName) {
  Calls.push_back(std::string("WriteProfile ") + section + " " + key + "=" + value);
  Settings.NamesUsed.push_back(fileName);
  Settings.Set(section, key, value);
  return true;
}

bool SimulatedBoard::ShowMessageBox(const char* text, const char* caption, uint32_t style) {
  // The caption is logged on every try, including the ones FailingBoxes makes fail.
  Calls.push_back(std::string("MessageBox ") + caption);
  if (FailingBoxes > 0) {
    --FailingBoxes;
    return false;
  }
  // Each shown box is stamped with the board's clock at the time it is shown.
  Boxes.push_back(SimMessageBox{text, caption, style, Now});
  return true;
}
