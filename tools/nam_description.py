"""The fixed JSON descriptions of the two embedded tone models and the .nam writer.

The description (everything but "weights") must stay byte-identical to what the
plug-in embeds: 775 bytes for BufferedBypass and 777 for DryOut in compact form.
"""
import json
import os
import struct
import tempfile

NUM_WEIGHTS = 12146

KERNEL_SIZES = [6] * 14 + [15, 15] + [6] * 7
DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13,
             1, 3, 7, 17, 41, 101, 239]

NOTEBOOK_VERSION = ("2026-08-09 v5 -- ESR auto-stop (0.0001) + pre-emphasis + "
                    "loudness fix + 50-sample latency clamp")

METADATA = {
    "BufferedBypass": {
        "date": "2026-08-09T02:31:32",
        "sample_rate": 48000,
        "notebook_version": NOTEBOOK_VERSION,
        "training_esr": 0.00011612700889584705,
        "best_epoch": 1030,
        "architecture": "A2-Full",
        "loudness": -30.016315460205078,
        "stop_reason": "no improvement for 15 validation checks",
        "input_level_dbu": 5.0,
        "output_level_dbu": 4.4,
    },
    "DryOut": {
        "date": "2026-08-09T03:55:10",
        "sample_rate": 48000,
        "notebook_version": NOTEBOOK_VERSION,
        "training_esr": 9.941545339179593e-05,
        "best_epoch": 1165,
        "architecture": "A2-Full",
        "loudness": -29.175949096679688,
        "stop_reason": "ESR threshold reached (0.000099 <= 0.0001)",
        "input_level_dbu": 5.0,
        "output_level_dbu": 4.3,
    },
}

DESCRIPTION_BYTES = {"BufferedBypass": 775, "DryOut": 777}


def description(name):
    """The four leading members of the model file, in file order."""
    layer_array = {
        "input_size": 1,
        "condition_size": 1,
        "channels": 8,
        "kernel_sizes": list(KERNEL_SIZES),
        "dilations": list(DILATIONS),
        "activation": "LeakyReLU",
        "gated": False,
        "head": {"out_channels": 1, "kernel_size": 16, "bias": True},
    }
    return {
        "version": "0.5.4",
        "metadata": dict(METADATA[name]),
        "architecture": "WaveNet",
        "config": {"layers": [layer_array], "head": None, "head_scale": 0.01},
    }


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


def float32_text(x):
    """Shortest decimal text that parses back (via double) to exactly this float32."""
    f = struct.unpack("<f", struct.pack("<f", float(x)))[0]
    return repr(f)


def write_nam(path, name, weights):
    """Writes the model file atomically; weights are rounded to float32."""
    if len(weights) != NUM_WEIGHTS:
        raise ValueError("expected %d weights, got %d" % (NUM_WEIGHTS, len(weights)))
    desc = description(name)
    text = compact(desc)
    if len(text.encode("utf-8")) != DESCRIPTION_BYTES[name]:
        raise ValueError("%s description is %d bytes" % (name, len(text)))
    body = text[:-1] + ',"weights":[' + ",".join(float32_text(w) for w in weights) + "]}\n"
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".tmp-", suffix=".nam")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(body)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def read_weights(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    return data["weights"]
