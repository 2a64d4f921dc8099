"""The analog stages the two embedded tone models imitate, at 48 kHz.

Digital full scale (1.0) is 5.0 dBu at the model input. Both stages are
unity-gain analog circuits in the pass band; their outputs are referred to
4.4 dBu ("BufferedBypass") and 4.3 dBu ("DryOut") full scale, so the digital
pass-band gain of each model is +0.6 dB and +0.7 dB respectively.

Signal chain of one stage, all in float64 (the coupling capacitor sits at the
stage's output, so it also blocks the small DC shift the asymmetric saturation
makes):

  1. Soft asymmetric saturation, exactly linear up to a knee, then a tanh
     shoulder that reaches a rail (C2-continuous at the knee):
        y = x                                  for -Tn <= x <= Tp
        y =  Tp + Kp * tanh((x - Tp) / Kp)     for x > Tp
        y = -Tn + Kn * tanh((x + Tn) / Kn)     for x < -Tn
     BufferedBypass: Tp = 10^(-4/20), Kp = 0.35, Tn = 10^(-5/20), Kn = 0.40
     DryOut:         Tp = 10^(-3/20), Kp = 0.28, Tn = 10^(-4.5/20), Kn = 0.38
  2. Treble low-pass, second-order Butterworth (Q = 1/sqrt 2), bilinear
     transform with pre-warping: fc = 19 kHz (BufferedBypass), 17 kHz (DryOut).
  3. Fractional delay: a causal 32-tap windowed-sinc FIR of delay D,
     taps n = floor(D) - 15 ... floor(D) + 16,
     h[n] = sinc(n - D) * kaiser(n - D; half-width 17, beta 8), normalised to
     unity DC gain (all other taps zero). D is chosen so that the whole
     stage's group delay at 1 kHz is the model's latency, 21.4 samples
     (BufferedBypass) / 17.1 (DryOut): D = latency - the two IIR filters'
     group delay at 1 kHz (exact formula on their coefficients), which gives
     D = 21.10527 / 16.71118.
  4. Coupling high-pass, first order, bilinear transform with pre-warping:
     fc = 7 Hz (BufferedBypass), 5 Hz (DryOut).
  5. Output gain 10^(0.6/20) (BufferedBypass) / 10^(0.7/20) (DryOut).

The IIR sections are direct form II transposed, starting from zero state.
tests/nam/AnalogTarget.cpp implements the same chain for the C++ fidelity test.
"""
import math

import numpy as np
from scipy import signal

SAMPLE_RATE = 48000.0

STAGES = {
    "BufferedBypass": {
        "highpass_hz": 7.0,
        "knee_pos": 10.0 ** (-4.0 / 20.0), "shoulder_pos": 0.35,
        "knee_neg": 10.0 ** (-5.0 / 20.0), "shoulder_neg": 0.40,
        "lowpass_hz": 19000.0,
        "latency_samples": 21.4,
        "gain_db": 0.6,
    },
    "DryOut": {
        "highpass_hz": 5.0,
        "knee_pos": 10.0 ** (-3.0 / 20.0), "shoulder_pos": 0.28,
        "knee_neg": 10.0 ** (-4.5 / 20.0), "shoulder_neg": 0.38,
        "lowpass_hz": 17000.0,
        "latency_samples": 17.1,
        "gain_db": 0.7,
    },
}

FD_HALF_TAPS = 16
FD_KAISER_HALF_WIDTH = 17.0
FD_KAISER_BETA = 8.0
LATENCY_REFERENCE_HZ = 1000.0


def highpass_coefficients(fc, fs=SAMPLE_RATE):
    k = math.tan(math.pi * fc / fs)
    b0 = 1.0 / (1.0 + k)
    return np.array([b0, -b0]), np.array([1.0, (k - 1.0) / (k + 1.0)])


def lowpass_coefficients(fc, fs=SAMPLE_RATE):
    k = math.tan(math.pi * fc / fs)
    q = 1.0 / math.sqrt(2.0)
    norm = 1.0 / (1.0 + k / q + k * k)
    b0 = k * k * norm
    return (np.array([b0, 2.0 * b0, b0]),
            np.array([1.0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm]))


def group_delay(b, a, f, fs=SAMPLE_RATE):
    """Group delay in samples of B(z)/A(z) at frequency f."""
    z = np.exp(-1j * 2.0 * np.pi * f / fs) ** np.arange(max(len(b), len(a)))
    k = np.arange(len(z))

    def part(c):
        c = np.asarray(c, dtype=np.float64)
        return (np.sum(k[:len(c)] * c * z[:len(c)]) / np.sum(c * z[:len(c)])).real

    return part(b) - part(a)


def delay_samples(name):
    """The fractional delay that makes the stage's group delay at 1 kHz equal its latency."""
    p = STAGES[name]
    iir = group_delay(*lowpass_coefficients(p["lowpass_hz"]), LATENCY_REFERENCE_HZ)
    iir += group_delay(*highpass_coefficients(p["highpass_hz"]), LATENCY_REFERENCE_HZ)
    return p["latency_samples"] - iir


def bessel_i0(x):
    """Power series of the modified Bessel function I0 (same series as the C++ test)."""
    total, term, k = 1.0, 1.0, 1
    while True:
        term *= (x / (2.0 * k)) ** 2
        total += term
        if term < 1e-17 * total:
            return total
        k += 1


def fractional_delay_taps(delay):
    """Full causal FIR (length floor(D) + 17) whose nonzero part is the 32-tap window."""
    first = int(math.floor(delay)) - (FD_HALF_TAPS - 1)
    if first < 0:
        raise ValueError("delay too short for a causal filter")
    h = np.zeros(first + 2 * FD_HALF_TAPS)
    for n in range(first, first + 2 * FD_HALF_TAPS):
        t = n - delay
        r = t / FD_KAISER_HALF_WIDTH
        w = bessel_i0(FD_KAISER_BETA * math.sqrt(max(0.0, 1.0 - r * r))) / bessel_i0(FD_KAISER_BETA)
        s = 1.0 if t == 0.0 else math.sin(math.pi * t) / (math.pi * t)
        h[n] = s * w
    return h / h.sum()


def saturate(x, p):
    x = np.asarray(x, dtype=np.float64)
    tp, kp, tn, kn = p["knee_pos"], p["shoulder_pos"], p["knee_neg"], p["shoulder_neg"]
    y = x.copy()
    hi = x > tp
    lo = x < -tn
    y[hi] = tp + kp * np.tanh((x[hi] - tp) / kp)
    y[lo] = -tn + kn * np.tanh((x[lo] + tn) / kn)
    return y


def render(name, x):
    """The target output of stage `name` for input x (float64 array at 48 kHz)."""
    p = STAGES[name]
    x = np.asarray(x, dtype=np.float64)
    y = saturate(x, p)
    b, a = lowpass_coefficients(p["lowpass_hz"])
    y = signal.lfilter(b, a, y)
    y = np.convolve(y, fractional_delay_taps(delay_samples(name)))[: len(x)]
    b, a = highpass_coefficients(p["highpass_hz"])
    y = signal.lfilter(b, a, y)
    return y * 10.0 ** (p["gain_db"] / 20.0)
