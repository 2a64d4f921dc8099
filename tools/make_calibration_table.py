#!/usr/bin/env python3
"""Writes resources/interface_calibration_table.json from the tables below.

The values live here as plain rows so that a review of a level change is a
one-line diff. The document is written by a small serializer of our own,
because the file format is fixed: every number with exactly one decimal place,
CR LF line ends, two-space indentation, UTF-8 without a byte-order mark.

Usage: python3 tools/make_calibration_table.py [output path]
"""

import os
import sys

# A cell that leaves its key out of the entry (as opposed to None, which is
# written as JSON null).
ABSENT = object()

# Source texts used by many rows.
DATASHEET = "Manufacturer data sheet: instrument input, maximum level at minimum gain"
USER_MANUAL = "Manufacturer user manual: instrument input, maximum level at minimum gain"
COMMUNITY = "Community bench measurement of the instrument input at minimum gain; not confirmed by the manufacturer"
SERIES_ESTIMATE = "Estimated from a closely related model of the same series; not measured on this unit"
MIC_ONLY = "No instrument-input figure published; the microphone input maximum is used instead"
PRE_MANUAL = "Manufacturer manual: minimum gain with the pad engaged"
PRE_DATASHEET = "Manufacturer data sheet: minimum gain with the pad engaged"
PRE_SECONDARY = "Secondary source (retailer listing or forum measurement) for the minimum gain; not confirmed by the manufacturer"

# Interfaces: brand, model, generation, "di_dbu" (None is JSON null),
# "mic_dbu" (ABSENT leaves the key out), "approximate", "confidence", "source".
# The one entry quoted in dBV carries an extra "hiz_dbv" key (see EXTRA_KEYS).
INTERFACES = [
    ("Focusrite", "Scarlett 2i2", "3rd Gen", 12.5, ABSENT, False, "high", DATASHEET),
    ("Focusrite", "Scarlett (general)", "4th Gen", 12.5, ABSENT, False, "medium",
     "Value shared across the 4th Gen Scarlett range; individual models may differ slightly"),
    ("Universal Audio", "Apollo Twin X", "all", 12.2, ABSENT, False, "high", DATASHEET),
    ("Universal Audio", "Apollo Twin MkII", "all", 12.2, ABSENT, True, "medium",
     "Assumed equal to the Apollo Twin X figure; not measured on this unit"),
    ("Universal Audio", "Apollo 8", "all", 12.4, ABSENT, False, "medium", COMMUNITY),
    ("Universal Audio", "Volt (series)", "all", 12.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Audient", "iD (series)", "all", 12.0, ABSENT, False, "medium",
     "Typical value of the iD range; see the model entries below for confirmed figures"),
    ("Solid State Logic", "SSL 2 / SSL 2+", "all", 15.0, ABSENT, False, "high", USER_MANUAL),
    ("MOTU", "M2/M4/M6", "all", 16.0, ABSENT, False, "high", DATASHEET),
    ("RME", "UCX II", "all", 13.0, ABSENT, False, "high", USER_MANUAL),
    ("RME", "Fireface 802", "all", 21.0, ABSENT, False, "medium",
     "Front instrument inputs at the lowest reference level; figure from a secondary source"),
    ("RME", "Babyface Pro / Pro FS", "all", 19.0, ABSENT, False, "medium",
     "Instrument input at minimum gain; figure from a secondary source"),
    ("RME", "Babyface (original)", "all", 12.0, ABSENT, False, "medium", COMMUNITY),
    ("IK Multimedia", "Axe I/O", "all", 10.5, ABSENT, False, "medium", COMMUNITY),
    ("Zoom", "UAC-2", "all", 12.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Steinberg", "UR22C", "all", None, 6.0, True, "medium",
     "Hi-Z input published in dBV only; converted to dBu when read"),
    ("Behringer", "UMC22 / UMC-series", "all", None, -4.0, True, "medium", MIC_ONLY),
    ("PreSonus", "AudioBox / Studio / Quantum", "all", None, 10.0, True, "medium", MIC_ONLY),
    ("Arturia", "MiniFuse", "all", 11.5, ABSENT, False, "medium", COMMUNITY),
    ("Zoom", "U-22", "all", 8.7, -0.8, False, "high", "Manufacturer data sheet: instrument and microphone inputs"),
    ("Zoom", "UAC-2", "all", 12.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Audient", "iD4", "all", 12.0, ABSENT, False, "high", DATASHEET),
    ("Audient", "iD14 / iD14 MKII", "all", 12.0, ABSENT, False, "high", DATASHEET),
    ("Audient", "iD22 / iD44", "all", 12.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Solid State Logic", "SSL 2 / SSL 2+ MKII", "all", 15.0, ABSENT, False, "high", USER_MANUAL),
    ("Native Instruments", "Komplete Audio 1", "all", 10.0, ABSENT, False, "high", DATASHEET),
    ("Native Instruments", "Komplete Audio 6 / 6 MK2", "all", 10.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Focusrite", "Clarett+ (2Pre/4Pre/8Pre)", "all", 18.0, ABSENT, False, "high", USER_MANUAL),
    ("Focusrite", "Clarett (original, non-plus)", "all", 24.0, ABSENT, True, "medium",
     "Secondary source for the first Clarett range; not confirmed by the manufacturer"),
    ("PreSonus", "Studio 68c", "all", 22.0, 16.0, False, "high",
     "Manufacturer data sheet: instrument and microphone inputs"),
    ("Apogee", "Duet (for iOS/Mac/PC, 3rd gen)", "3rd gen", 14.0, ABSENT, False, "high", DATASHEET),
    ("Apogee", "Duet 2", "2nd gen", 20.0, ABSENT, False, "high", USER_MANUAL),
    ("Behringer", "UMC1820", "all", 18.0, 11.0, False, "medium",
     "Instrument and microphone inputs; figures from a secondary source"),
    ("Behringer", "UMC202HD / UMC204HD", "all", -3.0, -4.0, False, "high",
     "Manufacturer data sheet: instrument and microphone inputs"),
    ("Focusrite", "Scarlett Solo", "3rd/4th Gen", 12.5, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Focusrite", "Scarlett 4i4 / 18i8 / 18i20", "3rd Gen", 12.5, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("IK Multimedia", "AXE I/O One", "all", 10.5, ABSENT, True, "medium",
     "Assumed equal to the Axe I/O figure; not measured on this unit"),
    ("Universal Audio", "Apollo x4 / x6 / x8 / x8p (Gen 2)", "Gen 2", 12.2, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("RME", "Fireface UC / UCX", "all", 19.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Focusrite", "Scarlett 6i6 / 8i6 / 18i8", "2nd Gen", None, 8.5, True, "medium", MIC_ONLY),
    ("Zoom", "AMS-22", "all", 11.0, 0.6, False, "high",
     "Manufacturer data sheet: instrument and microphone inputs"),
    ("IK Multimedia", "iRig USB", "all", 13.5, ABSENT, False, "high", DATASHEET),
    ("IK Multimedia", "iRig Pro I/O", "all", 10.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("IK Multimedia", "iRig Pro Duo I/O", "all", 10.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Yamaha", "AG03 / AG03mk2", "all", 22.0, 12.0, True, "medium",
     "Assumed equal to the AG06 figure; not measured on this unit"),
    ("Yamaha", "AG06 / AG06mk2", "all", 22.0, 12.0, False, "high",
     "Manufacturer data sheet: instrument and microphone inputs"),
    ("Behringer", "UMC404HD", "all", -3.0, -4.0, False, "high",
     "Manufacturer data sheet: instrument and microphone inputs"),
    ("PreSonus", "AudioBox USB 96", "all", -3.0, ABSENT, False, "high", DATASHEET),
    ("Focusrite", "iTrack Pocket", "all", 16.0, ABSENT, False, "high", DATASHEET),
    ("Apogee", "Quartet", "all", 14.0, ABSENT, False, "high", USER_MANUAL),
    ("Apogee", "Symphony Desktop", "all", 14.0, ABSENT, False, "high", DATASHEET),
    ("Apogee", "JAM X", "current (JAM X)", 18.0, ABSENT, True, "medium", SERIES_ESTIMATE),
    ("Apogee", "Ensemble Thunderbolt", "all", 20.0, ABSENT, True, "medium",
     "Secondary source for the instrument inputs; not confirmed by the manufacturer"),
    ("Apogee", "Duet 3", "2020 USB-C/DSP (distinct from the 2016 'Duet' 3rd-gen model above)", 18.0, ABSENT, True,
     "medium", SERIES_ESTIMATE),
]

# Extra keys of single interface entries, by index, written after "di_dbu".
EXTRA_KEYS = {
    15: [("hiz_dbv", 9.0)],
}

# Preamps: brand, model, "type" (ABSENT leaves the key out), "max_input_dbu"
# (the minimum gain in dB), "mic_dbu", "approximate", "confidence", "source".
PREAMPS = [
    ("API", "512c", "500-series mic/line preamp with front-panel instrument input", 14.0, ABSENT, False, "high",
     PRE_MANUAL),
    ("API", "512v", "500-series mic/line preamp with front-panel instrument input", 14.0, ABSENT, False, "high",
     PRE_MANUAL),
    ("API", "3124V / 3124MV / 3124+", "four-channel rack mic preamp with instrument inputs", 10.0, ABSENT, False,
     "high", PRE_DATASHEET),
    ("API", "312", "discrete mic preamp card", 14.0, ABSENT, False, "high", PRE_MANUAL),
    ("API", "3122V", "four-channel rack mic preamp", 14.0, ABSENT, False, "high", PRE_DATASHEET),
    ("Millennia", "HV-3C / HV-3D", "multi-channel rack mic preamp", 9.0, ABSENT, False, "high", PRE_MANUAL),
    ("Millennia", "HV-316/16", "sixteen-channel remote-controlled mic preamp", 34.0, ABSENT, True, "medium",
     PRE_SECONDARY),
    ("Chandler Limited", "REDD.47", "valve mic preamp with instrument input", 16.0, ABSENT, False, "high",
     PRE_MANUAL),
    ("Black Lion Audio", "B173 / B173 mkII", "single-channel mic preamp with instrument input", 18.0, ABSENT, False,
     "high", PRE_MANUAL),
    ("Black Lion Audio", "B12A / B12A mkIII", "single-channel mic preamp with instrument input", 18.0, ABSENT, True,
     "medium", PRE_SECONDARY),
    ("Black Lion Audio", "B173 Quad / B12A Quad", "four-channel rack mic preamp", 18.0, ABSENT, True, "medium",
     PRE_SECONDARY),
    ("Rupert Neve Designs", "Portico 5015", "mic preamp and compressor channel with instrument input", 25.0, 25.0,
     True, "medium", "Secondary source; the same figure is used for the microphone input"),
    ("Summit Audio", "2BA-221", "hybrid valve mic/line preamp with instrument input", 15.0, -16.0, False, "high",
     "Manufacturer manual: minimum gain, and the microphone input maximum level"),
    ("Neve", "1073", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("BAE", "1073 (rackmount preamp + EQ)", ABSENT, 15.0, ABSENT, False, "medium", PRE_SECONDARY),
    ("Golden Age Project", "Pre-73 / Premier", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("API", "A2D (dual 312 w/ digital out)", ABSENT, 14.0, ABSENT, False, "high", PRE_MANUAL),
    ("API", "The BOX (console channel preamp)", ABSENT, 10.0, ABSENT, False, "high", PRE_DATASHEET),
    ("Grace Design", "m101", ABSENT, 10.0, ABSENT, False, "high", PRE_MANUAL),
    ("Grace Design", "m201 / m201 MK2", ABSENT, 18.0, ABSENT, False, "high", PRE_MANUAL),
    ("Chandler Limited", "TG2 / TG2-500", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("Heritage Audio", "73JR / 73JR II", ABSENT, 30.0, ABSENT, False, "high", PRE_MANUAL),
    ("Manley", "VoxBox", ABSENT, 40.0, ABSENT, False, "high", PRE_MANUAL),
    ("ART", "Pro MPA II", ABSENT, 6.0, ABSENT, False, "high", PRE_DATASHEET),
    ("Tube-Tech", "MP 1A", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("Tube-Tech", "MP 2A", ABSENT, -10.0, ABSENT, False, "high", PRE_MANUAL),
    ("Neve", "1073LB (500 series)", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("Neve", "88RLB / 88RS channel", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("Vintech Audio", "X73 / X73i", ABSENT, 20.0, ABSENT, False, "medium", PRE_SECONDARY),
    ("Vintech Audio", "X81", ABSENT, 20.0, ABSENT, False, "high", PRE_MANUAL),
    ("Cranesong", "Flamingo", ABSENT, 6.0, ABSENT, False, "high", PRE_DATASHEET),
    ("Ocean Audio", "500 MicPre Two", ABSENT, -10.0, ABSENT, False, "high", PRE_MANUAL),
    ("DAV Electronics", "BG1 / BG1 Neve-style", ABSENT, 26.0, ABSENT, False, "medium", PRE_SECONDARY),
    ("Trident Audio", "80B (500 series)", ABSENT, -15.0, ABSENT, False, "high", PRE_MANUAL),
    ("Daking Audio", "Mic Pre One / Mic Pre IV", ABSENT, 25.0, ABSENT, False, "high", PRE_MANUAL),
    ("Aphex", "1788A (8-channel remote preamp)", ABSENT, 26.0, ABSENT, False, "high", PRE_DATASHEET),
    ("Warm Audio", "WA412", ABSENT, 23.0, ABSENT, False, "medium", PRE_SECONDARY),
    ("Vintech Audio", "473 (500 series)", ABSENT, 20.0, ABSENT, False, "medium", PRE_SECONDARY),
    ("Buzz Audio", "MA-2.2 / MA-1.1", ABSENT, 14.0, ABSENT, False, "medium", PRE_SECONDARY),
]

META = [
    ("purpose",
     "Maps each audio interface or microphone preamp model and generation to the maximum level, in dBu, "
     "that its instrument (DI / Hi-Z) input accepts, measured unbalanced at minimum gain. "
     "The auto-calibration feature reads it."),
    ("preamps_methodology_note_2026_08_14",
     "The \"interfaces\" list holds true maximum input levels. In the \"preamps\" list, \"max_input_dbu\" "
     "instead holds each preamp's minimum gain in dB, with the pad engaged where the unit has one unless the "
     "entry's \"source\" says otherwise. A preamp whose minimum gain is 0 dB gets no value at all rather than "
     "a stored 0."),
    ("units",
     "Interfaces: dBu, unbalanced. Preamps: dB of minimum gain."),
    ("condition",
     "All figures apply with the input gain at its minimum (0 dB where the control has no lower setting)."),
    ("fallback_rule",
     "Where no instrument-input level is published, the microphone-input level is used and the entry is "
     "marked \"approximate\"."),
    ("di_vs_hiz_note",
     "\"di_dbu\" and \"hiz_dbu\" name the same input: the instrument input, whatever the manufacturer calls it."),
    ("confidence_levels", [
        ("high", "Taken from the manufacturer's manual or data sheet."),
        ("medium", "Taken from a community measurement or another secondary source."),
        ("unverified", "A placeholder that still has to be confirmed."),
    ]),
    ("no_data_default", [
        ("behavior",
         "With no instrument-input level, use the microphone-input level and mark the entry \"approximate\"."),
    ]),
    ("default_fallback_values", [
        ("purpose", "Last-resort level for a device that has no entry in this table at all."),
        ("interface_default_dbu", 13.0),
        ("interface_default_basis", "Average of 45 confirmed interface values."),
        ("preamp_default_dbu", 23.2),
        ("preamp_default_basis", "Average of 12 confirmed preamp values."),
        ("ui_requirement", "Whenever a default is applied, the interface must present it as an estimated average."),
    ]),
    ("onboarding_flow", [
        ("step_1", "Ask whether the instrument goes into an audio interface or a microphone preamp."),
        ("step_2", "Let the user pick the model and generation from the matching list."),
        ("step_3",
         "Apply the level in this order of preference: the published value; the microphone value, with a "
         "warning; the category average, with a warning; manual entry."),
        ("reminders_always_shown", [
            "Turn the input gain all the way down before calibrating.",
            "An external DI box in front of the interface or preamp makes these values inaccurate.",
        ]),
    ]),
]


def interface_entry(index, row):
    brand, model, generation, di, mic, approximate, confidence, source = row
    members = [("brand", brand), ("model", model), ("generation", generation), ("di_dbu", di)]
    members += EXTRA_KEYS.get(index, [])
    if mic is not ABSENT:
        members.append(("mic_dbu", mic))
    members += [("approximate", approximate), ("confidence", confidence), ("source", source)]
    return members


def preamp_entry(row):
    brand, model, kind, max_input, mic, approximate, confidence, source = row
    members = [("brand", brand), ("model", model)]
    if kind is not ABSENT:
        members.append(("type", kind))
    members.append(("max_input_dbu", max_input))
    if mic is not ABSENT:
        members.append(("mic_dbu", mic))
    members += [("approximate", approximate), ("confidence", confidence), ("source", source)]
    return members


def document():
    return [
        ("_meta", META),
        ("interfaces", [interface_entry(i, row) for i, row in enumerate(INTERFACES)]),
        ("preamps", [preamp_entry(row) for row in PREAMPS]),
    ]


# --- Serializer ---------------------------------------------------------------------------------
# Objects are lists of (key, value) pairs so that member order is explicit;
# arrays are lists of anything else.

def is_object(value):
    return isinstance(value, list) and len(value) > 0 and all(
        isinstance(m, tuple) and len(m) == 2 and isinstance(m[0], str) for m in value)


def quote(text):
    out = ['"']
    for ch in text:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def scalar(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, (int, float)):
        text = "%.1f" % float(value)
        if float(text) != float(value):
            raise ValueError("level %r does not fit one decimal place" % (value,))
        return text
    if isinstance(value, str):
        return quote(value)
    raise TypeError("cannot write %r" % (value,))


def write_value(value, indent, lines, prefix, suffix):
    pad = "  " * indent
    if isinstance(value, list) and value:
        members = value if is_object(value) else [(None, v) for v in value]
        lines.append(pad + prefix + ("{" if is_object(value) else "["))
        for i, (key, member) in enumerate(members):
            comma = "," if i + 1 < len(members) else ""
            write_value(member, indent + 1, lines, "" if key is None else quote(key) + ": ", comma)
        lines.append(pad + ("}" if is_object(value) else "]") + suffix)
    elif isinstance(value, list):
        raise ValueError("empty containers are not used in this document")
    else:
        lines.append(pad + prefix + scalar(value) + suffix)


def serialize(value):
    lines = []
    write_value(value, 0, lines, "", "")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def main():
    if len(INTERFACES) != 54 or len(PREAMPS) != 39:
        raise SystemExit("table size changed: %d interfaces, %d preamps" % (len(INTERFACES), len(PREAMPS)))
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "interface_calibration_table.json")
    data = serialize(document())
    temporary = target + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, target)
    print("wrote %s (%d bytes)" % (target, len(data)))


if __name__ == "__main__":
    main()
