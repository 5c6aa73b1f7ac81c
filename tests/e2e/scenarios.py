"""What the checker must show and write on the virtual sound board.

Every expected text is put together here from the report's passages, each
stated once below, by the rules the checker follows. What Wine's mixers offer
(as the scenarios' reports bear out) is:

  mixer 0  the default playback endpoint: one speakers destination with a
           volume and a mute control, and one wave-output source with a mute
  mixer 1  the null sink, the same shape as mixer 0
  mixer 2  the default recording endpoint: one wave-input destination with
           volume and mute controls (no multiplexer, no mixer control), and
           one microphone source with a mute; no line or auxiliary source
  mixer 3  the null source, and mixer 4 the null sink's monitor: as mixer 2

Each scenario says where it runs, of each Wine of scripts/wines on PulseAudio
and PipeWire with either build (CMake reads `scenarios.py --placements`):
everywhere; at home, on the server of the Wine's own Debian; with the shipped
build only (the 64-bit one where 32-bit programs do not run) on every
server; or on PulseAudio. With repeat=N it also runs N times over at home
with the shipped build.
"""
import sys

from session.sound import Fault

NO_MIXER = ("\nOops. There appears to be no mixer on your machine. No automatic "
            "L/R switching will be possible.\n")
NO_FADER = ("\nTarvenix failed to locate the main L/R fader. Automatic routing "
            "of two radio audio will NOT be possible.\n")
NO_WAVE_MUTE = ("\nTarvenix failed to find a wave mute switch on the output "
                "mixer. It will not be possible to automatically route your mic "
                "through your sound board to two radios on the L/R sound board "
                "outputs.\n")
NO_MIC_MUTE = ("\nTarvenix failed to find a mic mute switch on the output mixer. "
               "It will not be possible to automatically route your mic through "
               "your sound board.\n")
NO_SWITCHING = ("\nKalvorn could not find a MUX or MUTE switches for MIC and LINE "
                "on your board's waveform input. Tarvenix will be unable to "
                "automatically switch in the mic for the SHIFT+F keys and back to "
                "the line input for tape loop recording.\n")
NO_RECORDING = ("\nOops. Failed to even start a recording session on the sound "
                "board. No sound operations are possible.\n")
PLAYS_WHILE_RECORDING = ("\nYour sound board does support simultaneous play and "
                         "record. It will support Dravoly on two radios\n")
NO_PLAY_WHILE_RECORDING = ("\nYour sound board does NOT support simultaneous play "
                           "and record. It will NOT support Dravoly on two radios "
                           "simultaneously\n")
NOT_FULL_SUPPORT = "\n\nYOUR SOUND BOARD DOES NOT SUPPORT FULL TWO-RADIO OPERATION\n"


def no_answer(parts, clip_not_played=False):
    return ("\nYour sound system stopped answering during %s. What it did not answer "
            "is unknown, not absent: the passages above about it may not hold for your "
            "sound board, the score counts none of it, and the settings that depend on "
            "it were left as they were (any other was written as usual).%s Run Kalvorn "
            "again once your sound system works.\n" % (parts, (
                " The test clip was not played: without the recording's answer it could "
                "not tell whether your board plays while it records.") * clip_not_played))


SCORE_LEAD = "\n\nYour board's score is: "

LINE_INPUT_CAPTION = "Tarvenix Sound"
LINE_INPUT_TEXT = ("Kalvorn failed to find a LINE input. Some sound board drivers "
                   "label it AUX instead. Kalvorn is adjusting your TARVENIX.INI to "
                   "look for the other kind of label the next time you run it")

LINE_INPUT_BOX = (LINE_INPUT_CAPTION, LINE_INPUT_TEXT)
ALREADY_RUNNING_BOX = ("Kalvorn", "Kalvorn is already running. Its report shows when its check "
                       "is done; this second start checks and changes nothing.")


# Stands for the report's caption, which carries the version the build gives
# (the rig's --caption).
REPORT = "(the report)"


def report(passages, score):
    return (REPORT, "".join(passages) + SCORE_LEAD + "%x\n" % score)


# Mixer 0, playback endpoint: fader (0x02) and wave mute (0x04) found, no
# microphone source on the output (NO_MIC_MUTE), no wave-input destination, so
# no input switching (NO_SWITCHING) and no line-input box; the recording starts (0x20) and the
# clip plays (0x40); with the mixer (0x01): 0x67.
PLAYBACK_MIXER_REPORT = report(
    [NO_MIC_MUTE, NO_SWITCHING, PLAYS_WHILE_RECORDING, NOT_FULL_SUPPORT], 0x67)

# Mixer 2, recording endpoint: no speakers destination (NO_FADER, NO_WAVE_MUTE,
# NO_MIC_MUTE); the wave input has a microphone with a mute but no line source
# of either profile's type and no selector, so no switching (NO_SWITCHING) and
# the line-input box first;
# mixer, recording and playback: 0x61.
RECORDING_MIXER_REPORT = report(
    [NO_FADER, NO_WAVE_MUTE, NO_MIC_MUTE, NO_SWITCHING, PLAYS_WHILE_RECORDING,
     NOT_FULL_SUPPORT], 0x61)

# No mixer under the index: NO_MIXER to NO_MIC_MUTE, and NO_SWITCHING;
# recording and playback: 0x60.
NO_MIXER_REPORT = report(
    [NO_MIXER, NO_FADER, NO_WAVE_MUTE, NO_MIC_MUTE, NO_SWITCHING,
     PLAYS_WHILE_RECORDING, NOT_FULL_SUPPORT], 0x60)

# No sound server: Wine offers no mixer and cannot play the clip
# (NO_PLAY_WHILE_RECORDING). Its
# wave-audio MCI driver opens a new recording, takes the format and accepts
# the record command without a device (the record only fails later, in the
# driver's own thread), so the recording counts as started: 0x20.
NO_SOUND_SERVER_REPORT = report(
    [NO_MIXER, NO_FADER, NO_WAVE_MUTE, NO_MIC_MUTE, NO_SWITCHING,
     NO_PLAY_WHILE_RECORDING, NOT_FULL_SUPPORT], 0x20)

PORTS_PLAYED = [("dvkechomic", "1"), ("dvkstoploop", "1")]
PORTS_NOT_PLAYED = [("dvkechomic", "1"), ("dvkstoploop", "2")]

# A run whose sound server fails must show its report within 10 s of the
# start and end within 40 s; a freeze lasts until then, so that a wait the
# checker does not bound is red.
REPORT_WITHIN = 10
RUN_LIMIT = 40

# A fault run starts from settings a failed run would not write, so that a
# value written from no answer shows; what did not answer keeps them.
FAULT_INI = b"[PORTS]\r\ndvkechomic=2\r\ndvkstoploop=1\r\n"
PORTS_KEPT = [("dvkechomic", "2"), ("dvkstoploop", "1")]
PORTS_CLIP_KEPT = [("dvkechomic", "1"), ("dvkstoploop", "1")]

# The sound server frozen as the program starts: the mixer and the recording
# never answer, and the clip is not played. (Killed then, it is as if there
# were none at all: no-sound-server.)
NOTHING_ANSWERS = report(
    [NO_MIXER, NO_FADER, NO_WAVE_MUTE, NO_MIC_MUTE, NO_SWITCHING, NO_RECORDING,
     NO_PLAY_WHILE_RECORDING,
     no_answer("the mixer check and the start of the recording", True),
     NOT_FULL_SUPPORT], 0x00)
# Frozen as the recording starts: the mixer was read, the record command
# never answers, and the clip is not played.
RECORDING_FAILS = report(
    [NO_MIC_MUTE, NO_SWITCHING, NO_RECORDING, NO_PLAY_WHILE_RECORDING,
     no_answer("the start of the recording", True), NOT_FULL_SUPPORT], 0x07)
# Killed as the clip or the recording starts: the clip fails (the record is
# accepted and fails in the driver's own thread, as with no server at all).
PLAYBACK_MIXER_NOT_PLAYED = report(
    [NO_MIC_MUTE, NO_SWITCHING, NO_PLAY_WHILE_RECORDING, NOT_FULL_SUPPORT], 0x27)
# Frozen or killed as the clip starts: the clip never ends.
CLIP_UNANSWERED = report(
    [NO_MIC_MUTE, NO_SWITCHING, NO_PLAY_WHILE_RECORDING, no_answer("the test clip"),
     NOT_FULL_SUPPORT], 0x27)


def _server_fault(description, fault, outcomes, pairs=None):
    """The fault done on FAULT_INI, and the report and [PORTS] it leaves: the
    first of outcomes, or another on any pair; pairs maps a (Wine, server)
    pair, as ("wine-8", "pipewire"), to more it may show. Then the next run,
    on the server resumed or anew."""
    others = {pair: [Run([box], [("PORTS", ports)]) for box, ports in more]
              for pair, more in (pairs or {}).items()}
    others[None] = [Run([box], [("PORTS", ports)]) for box, ports in outcomes[1:]]
    box, ports = outcomes[0]
    first = Run([box], [("PORTS", ports)], fault=fault, others=others)
    return Scenario(description,
                    [first, Run([PLAYBACK_MIXER_REPORT], [("PORTS", PORTS_PLAYED)])],
                    ini=FAULT_INI, where="shipped")


class Run:
    """One run of the checker and what must hold after it."""

    def __init__(self, boxes, settings, fault=None, others=None):
        self.boxes = boxes          # [(caption, text)] in order
        self.settings = settings    # [(section, [(key, value)])], whole file
        self.fault = fault          # the Fault done to the server, if any
        # (Wine, server), or None for any: [other Runs that will do]
        self.others = others or {}

    def outcomes(self, pair):
        """This run and the others that will do on the (Wine, server) pair."""
        return [self] + self.others.get(None, []) + self.others.get(pair, [])


class Scenario:
    def __init__(self, description, runs, ini=None, sound=True, idle_sink=False, twice=False,
                 where="home", repeat=1):
        self.description = description
        self.runs = runs
        self.ini = ini        # bytes of TARVENIX.INI before the first run
        self.sound = sound    # start the virtual sound board (and check the clip)
        self.idle_sink = idle_sink  # no client of the rig's keeps the sink running
        self.twice = twice    # the checker started twice at once
        self.where = where    # where it runs, and how often (above)
        self.repeat = repeat


def _profile_runs(stored_and_written):
    runs = []
    for written in stored_and_written:
        runs.append(Run([LINE_INPUT_BOX, RECORDING_MIXER_REPORT],
                        [("TvSound", [("MixerIndex", "2"), ("LineInProfile", written)]),
                         ("PORTS", PORTS_PLAYED)]))
    return runs


def _stored_profile(stored):
    # A stored value other than 0 or 1 reads as 0 (line type); the recording
    # mixer has no line source, so the next profile, "1", is written.
    return Scenario(
        "LineInProfile holding %s reads as 0" % stored,
        [Run([LINE_INPUT_BOX, RECORDING_MIXER_REPORT],
             [("TvSound", [("MixerIndex", "2"), ("LineInProfile", "1")]),
              ("PORTS", PORTS_PLAYED)])],
        ini=("[TvSound]\r\nMixerIndex=2\r\nLineInProfile=%s\r\n" % stored).encode())


CRLF_INI = (b"[Radios]\r\nLeft=IC-7300\r\nRight=FT-991\r\n\r\n"
            b"[PORTS]\r\ncom1=9600\r\ndvkechomic=2\r\nptt=RTS\r\n\r\n"
            b"[TvSound]\r\nVolume=80\r\nMixerIndex=0\r\nLineInProfile=1\r\n")

SCENARIOS = {
    "playback-mixer": Scenario(
        "no settings file; mixer 0 is the playback endpoint",
        [Run([PLAYBACK_MIXER_REPORT], [("PORTS", PORTS_PLAYED)])],
        where="everywhere", repeat=10),
    # What Wine sends to a sink that nothing keeps running: PulseAudio's.
    "playback-mixer-idle-sink": Scenario(
        "no settings file; mixer 0, on a board whose sink is idle",
        [Run([PLAYBACK_MIXER_REPORT], [("PORTS", PORTS_PLAYED)])], idle_sink=True,
        where="pulseaudio"),
    "recording-mixer": Scenario(
        "MixerIndex names the recording endpoint's mixer",
        [Run([LINE_INPUT_BOX, RECORDING_MIXER_REPORT],
             [("TvSound", [("MixerIndex", "2"), ("LineInProfile", "1")]),
              ("PORTS", PORTS_PLAYED)])],
        ini=b"[TvSound]\r\nMixerIndex=2\r\n"),
    "started-twice": Scenario(
        "no settings file; the checker started twice at once, the second only says so",
        [Run([ALREADY_RUNNING_BOX, PLAYBACK_MIXER_REPORT], [("PORTS", PORTS_PLAYED)])],
        twice=True),
    "no-mixer": Scenario(
        "MixerIndex names no mixer",
        [Run([NO_MIXER_REPORT],
             [("TvSound", [("MixerIndex", "9")]), ("PORTS", PORTS_PLAYED)])],
        ini=b"[TvSound]\r\nMixerIndex=9\r\n", where="everywhere", repeat=10),
    "no-sound-server": Scenario(
        "no sound server at all",
        [Run([NO_SOUND_SERVER_REPORT],
             [("PORTS", [("dvkechomic", "1"), ("dvkstoploop", "2")])])],
        sound=False),
    "other-settings-kept": Scenario(
        "a CRLF settings file with other sections and keys",
        [Run([PLAYBACK_MIXER_REPORT],
             [("Radios", [("Left", "IC-7300"), ("Right", "FT-991")]),
              ("PORTS", [("com1", "9600"), ("dvkechomic", "1"), ("ptt", "RTS"),
                         ("dvkstoploop", "1")]),
              ("TvSound", [("Volume", "80"), ("MixerIndex", "0"),
                           ("LineInProfile", "1")])])],
        ini=CRLF_INI),
    # Profile 0 finds no line source: "1"; profile 1 finds no auxiliary
    # source: "2"; 2 reads as 0 again: "1".
    "profile-alternates": Scenario(
        "LineInProfile over three runs on the recording mixer",
        _profile_runs(["1", "2", "1"]),
        ini=b"[TvSound]\r\nMixerIndex=2\r\n"),
    "profile-2": _stored_profile("2"),
    "profile-7": _stored_profile("7"),
    "profile-minus-1": _stored_profile("-1"),
    "server-frozen-at-start": _server_fault(
        "the sound server frozen as the program starts",
        Fault("freeze", "start"), [(NOTHING_ANSWERS, PORTS_KEPT)]),
    "server-frozen-at-recording": _server_fault(
        "the sound server frozen as the recording starts",
        Fault("freeze", "recording"), [(RECORDING_FAILS, PORTS_CLIP_KEPT)]),
    "server-frozen-at-clip": _server_fault(
        "the sound server frozen as the clip starts",
        Fault("freeze", "clip"), [(CLIP_UNANSWERED, PORTS_CLIP_KEPT)]),
    "server-frozen-3s": _server_fault(
        "the sound server frozen for 3 s as the clip starts",
        Fault("freeze", "clip", 3), [(PLAYBACK_MIXER_REPORT, PORTS_PLAYED)]),
    # Killed, the server may leave the clip failed or never ended, each
    # reported and written as it was.
    "server-killed-at-recording": _server_fault(
        "the sound server killed as the recording starts",
        Fault("kill", "recording"), [(PLAYBACK_MIXER_NOT_PLAYED, PORTS_NOT_PLAYED),
                                     (CLIP_UNANSWERED, PORTS_CLIP_KEPT)]),
    # The clip's stream made, the server is killed as the clip goes to it:
    # whether its samples got there first is a race, so any Wine may also
    # say the clip played (Wine 8 often does; Wine 10 on PipeWire did once
    # with four other rigs running).
    "server-killed-at-clip": _server_fault(
        "the sound server killed as the clip starts",
        Fault("kill", "clip"), [(PLAYBACK_MIXER_NOT_PLAYED, PORTS_NOT_PLAYED),
                                (CLIP_UNANSWERED, PORTS_CLIP_KEPT),
                                (PLAYBACK_MIXER_REPORT, PORTS_PLAYED)]),
}


if __name__ == "__main__":
    if sys.argv[1:] != ["--placements"]:
        sys.exit("usage: scenarios.py --placements   (each scenario's name, where it "
                 "runs and how often, a line each)")
    for name, scenario in SCENARIOS.items():
        print(name, scenario.where, scenario.repeat)
