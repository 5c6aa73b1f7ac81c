"""TARVENIX.INI, read and set as Tarvenix and the checker read and write it,
and what its values and the report's score mean to an operator. Installed
beside the launcher (kalvorn); the virtual board reads it too."""
import os
import pathlib
import re
import stat
import tempfile

# What Windows' profile API passes over around names and values.
SPACE = " \t\x0b\x0c\x1a"
# A line and its end: Windows' profile API ends a line at CR or LF.
LINE = re.compile(r"([^\r\n]*)(\r\n|\r|\n|$)")


def decoded(raw):
    """The text of a profile file as Windows' profile API reads it (UTF-8 or
    UTF-16 after their byte-order marks, else the code page's bytes, kept
    here one for one), and the function that gives back its bytes."""
    for mark, codec in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"),
                        (b"\xfe\xff", "utf-16-be")):
        if raw.startswith(mark):
            body = raw[len(mark):]
            odd = body[len(body) // 2 * 2:] if codec != "utf-8" else b""
            errors = "surrogateescape" if codec == "utf-8" else "surrogatepass"
            text = body[:len(body) - len(odd)].decode(codec, errors)
            return text, lambda text: mark + text.encode(codec, errors) + odd
    return raw.decode("latin-1"), lambda text: text.encode("latin-1")


def entries(text):
    """Each line that names a section or a key, as Windows' profile API reads
    it: (section, key, value, match), key None on a section's line, value
    None on a key without "="; match is the line's."""
    section = ""
    for line in LINE.finditer(text):
        body = line.group(1).strip(SPACE)
        if not body:
            continue
        if body.startswith("[") and "]" in body:
            section = body[1:body.rindex("]")]
            yield section, None, None, line
        else:
            key, equals, value = body.partition("=")
            yield section, key.strip(SPACE), value.strip(SPACE) if equals else None, line


def read_ini(path):
    """{(section, key): value} of a profile file, names in lower case, the
    first of two sections or keys of a name winning, as Windows reads it."""
    found = {}
    for section, key, value, _ in entries(decoded(pathlib.Path(path).read_bytes())[0]):
        if key is not None:
            found.setdefault((section.lower(), key.lower()), value)
    return found


def replace_file(path, data, private=False):
    """Writes `data` over the file `path` names whole or not at all: into a
    new file beside it, then renamed over it. Through a symbolic link it
    writes the file linked to, keeping its mode; a file that may not be
    written is left as it is (PermissionError). A private file is this
    user's alone (0600), and a link in its place is replaced, not followed."""
    path = path if private else os.path.realpath(path)
    mode = 0o600
    if not private and os.path.exists(path):
        if not os.access(path, os.W_OK):
            raise PermissionError(13, "Permission denied", path)
        mode = stat.S_IMODE(os.stat(path).st_mode)
    fd, new = tempfile.mkstemp(prefix=".%s." % os.path.basename(path),
                               dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fchmod(f.fileno(), mode)
            os.fsync(f.fileno())
        os.replace(new, path)
    except BaseException:
        os.remove(new)
        raise


def set_ini_value(path, section, key, value):
    """Sets one key of a profile file where Windows reads it (the first such
    key of the first such section), changing no other byte; in a new file,
    or one without that section, it is added with CR LF line ends."""
    raw = pathlib.Path(path).read_bytes() if os.path.exists(path) else b""
    text, encode = decoded(raw)
    end = LINE.match(text).group(2) or "\r\n"
    heading = found = None
    for name, name_key, old, line in entries(text):
        if name_key is None:  # a section's line; only the first of its name counts
            if heading is not None:
                break
            if name.lower() == section.lower():
                heading = line
        elif heading is not None and name_key.lower() == key.lower():
            found = line
            break
    if found is not None:
        body, at = found.group(1), found.start(1)
        if "=" in body:
            after = body.index("=") + 1
            start = after + len(body[after:]) - len(body[after:].lstrip(SPACE))
            stop = max(start, len(body.rstrip(SPACE)))
            text = text[:at + start] + value + text[at + stop:]
        else:
            stop = at + len(body.rstrip(SPACE))
            text = text[:stop] + "=" + value + text[stop:]
    elif heading is not None:
        at = heading.end(2)
        text = text[:at] + ("" if heading.group(2) else end) + key + "=" + value + end + text[at:]
    else:
        if text and text[-1] not in "\r\n":
            text += end
        text += "[%s]%s%s=%s%s" % (section, end, key, value, end)
    replace_file(path, encode(text))


# The report's score: the sum of these capabilities, in hexadecimal.
SCORE_BITS = [
    (0x01, "a mixer exists"),
    (0x02, "the output mixer has a main L/R fader"),
    (0x04, "the output mixer has a wave mute switch"),
    (0x08, "the output mixer has a mic mute switch"),
    (0x10, "the recording input switches between mic and line by itself"),
    (0x20, "a recording can start"),
    (0x40, "the board plays while it records"),
]

# Each value the checker writes, by its section and key, in the order it
# writes them, and what each value means for Tarvenix.
MEANINGS = {
    ("PORTS", "dvkechomic"): {
        "1": "you route the mic to the radios yourself (the output mixer "
        "cannot mute both wave and mic)",
        "2": "Tarvenix routes the mic through the board"},
    ("PORTS", "dvkstoploop"): {
        "1": "the tape loop keeps recording while you transmit (the board "
        "plays while it records)",
        "2": "the tape loop stops while you transmit (the board did not "
        "play while it recorded)"},
    ("TvSound", "LineInProfile"): {
        "1": "the next run looks for the line input labelled AUX; run the "
        "checker again",
        "2": "the next run looks for the line input labelled LINE again; run "
        "the checker again"},
}


def explain_score(score):
    """Lines telling what a score is made of and what it lacks."""
    found = [(bit, what) for bit, what in SCORE_BITS if score & bit]
    parts = " + ".join("%x" % bit for bit, _ in reversed(found))
    lines = ["score %x = %s" % (score, parts or "0")]
    for bit, what in SCORE_BITS:
        lines.append("  %02x %s %s" % (bit, "yes" if score & bit else "no ", what))
    return lines


def values(path):
    """{(section, key): value} of an INI file as Windows reads it, names in
    lower case; {} when there is no such file."""
    if not path or not os.path.exists(path):
        return {}
    return read_ini(path)


# Written only when the run did not find the line input; otherwise the
# value stays as it was, whatever it is, and is not the run's to explain.
ONLY_WHEN_WRITTEN = {("tvsound", "lineinprofile")}


def written(path, old=None):
    """Lines naming each value the checker writes as it stands in path, with
    what it means, and whether this run changed it (given the values of
    before, as values() reads them)."""
    now, old = values(path), old or {}
    lines = []
    for (section, key), meanings in MEANINGS.items():
        name = (section.lower(), key.lower())
        value, same = now.get(name), old.get(name) == now.get(name)
        if value is None or (same and name in ONLY_WHEN_WRITTEN):
            continue
        lines.append("[%s] %s=%s%s: %s" % (
            section, key, value, " (as before)" if same else "",
            meanings.get(value, "a value Tarvenix does not know")))
    return lines
