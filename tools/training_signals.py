"""Generated excitation for training and validating the tone models (48 kHz, float64).

Everything comes from a seeded numpy generator, so the same seed gives the same
signal on every machine: log sweeps, white and pink noise at several levels,
Karplus-Strong plucks with their decays, and silence.
"""
import numpy as np

SAMPLE_RATE = 48000


def db(level_db):
    return 10.0 ** (level_db / 20.0)


def log_sweep(seconds, peak, f0=20.0, f1=20000.0, fs=SAMPLE_RATE):
    n = int(seconds * fs)
    t = np.arange(n) / fs
    k = np.log(f1 / f0)
    phase = 2.0 * np.pi * f0 * seconds / k * (np.exp(t / seconds * k) - 1.0)
    fade = np.minimum(1.0, np.minimum(np.arange(n), n - 1 - np.arange(n)) / (0.01 * fs))
    return peak * np.sin(phase) * fade


def white_noise(rng, seconds, rms, fs=SAMPLE_RATE):
    return rng.standard_normal(int(seconds * fs)) * rms


def pink_noise(rng, seconds, rms, fs=SAMPLE_RATE):
    n = int(seconds * fs)
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / fs)
    f[0] = f[1]
    spectrum /= np.sqrt(f)
    x = np.fft.irfft(spectrum, n)
    return x / np.sqrt(np.mean(x * x)) * rms


def pluck(rng, seconds, frequency, peak, decay=0.996, fs=SAMPLE_RATE):
    """Karplus-Strong string: a noise burst circulating in a delay line with a damped average."""
    n = int(seconds * fs)
    period = max(2, int(round(fs / frequency)))
    line = rng.uniform(-1.0, 1.0, period)
    line -= line.mean()
    out = np.empty(n)
    prev = 0.0
    for i in range(n):
        v = line[i % period]
        out[i] = v
        line[i % period] = decay * 0.5 * (v + prev)
        prev = v
    m = np.max(np.abs(out))
    return out / m * peak if m > 0 else out


def silence(seconds, fs=SAMPLE_RATE):
    return np.zeros(int(seconds * fs))


def program(seed, scale=1.0):
    """A list of excerpts (arrays); scale stretches durations (the held-out set uses a short one)."""
    rng = np.random.default_rng(seed)
    parts = []
    for peak_db in (-30.0, -18.0, -9.0, -3.0, 0.0):
        parts.append(log_sweep(2.0 * scale, db(peak_db)))
        parts.append(silence(0.1))
    for rms_db in (-40.0, -24.0, -12.0, -6.0):
        parts.append(white_noise(rng, 1.5 * scale, db(rms_db)))
        parts.append(pink_noise(rng, 1.5 * scale, db(rms_db)))
        parts.append(silence(0.1))
    for _ in range(int(round(24 * scale))):
        f = 82.4 * 2.0 ** rng.uniform(0.0, 3.0)
        peak = db(rng.uniform(-30.0, 0.0))
        parts.append(pluck(rng, rng.uniform(0.6, 1.4), f, peak, decay=rng.uniform(0.990, 0.999)))
    parts.append(silence(0.5))
    order = rng.permutation(len(parts))
    return [parts[i] for i in order]


def concatenated(seed, scale=1.0):
    return np.concatenate(program(seed, scale))
