"""A starting point for training that already computes most of the target.

Plain random initialisation leaves the WaveNet far from an almost-linear stage
with a 17-21 sample delay and a slow coupling high-pass; thousands of steps go
into finding that. Instead the layers are wired by hand, with every weight
chosen by small least-squares fits, and training only refines:

  h channel 0  carries x; layers 0 and 1 add LeakyReLU hinges from the mix-in
               (a channels 4, 6, 7) so that it becomes a piecewise-linear copy
               of the saturation curve.
  layer 2      (kernel 6, dilation 7) copies h channel 0 at four lags into
               a channels 0..3, biased into the linear side of the LeakyReLU;
               the head's 16 taps per channel then form an FIR over those lags
               (the fractional delay and the treble low-pass).
  from layer 2 on, h channel 0 runs through a chain of box smoothers (a channel
               4 is each layer's increment, written back by the 1x1); a channel 5
               taps every stage into the head, so that a weighted sum of
               progressively smoother copies of the saturated signal forms the
               coupling high-pass's slow tail.
  the rest     a channels 6, 7 of layers 2..22 and the free h channels start
               small and random with zero head weights.
The head bias is set last so that silence gives zero output after prewarm.
"""
import numpy as np
import torch

from scipy import signal as sps

import analog_target
import training_signals
import wavenet_model as wm

CARRIER_LAYER = 2
CARRIER_GAIN = 10.0
CARRIER_BIAS = 20.0
CARRIER_LAGS = {"BufferedBypass": (7, 14, 21, 28), "DryOut": (0, 7, 14, 21)}
CHAIN_FIRST_LAYER = 2
INCREMENT_BIAS = 0.5
HEADROOM = 1.5           # |h0| stays below 1 (the saturation's rails); margin on top
TAP_GAIN = 10.0          # head weight of the chain's tap channel
SIGNAL_PEAK = 3.0        # largest |x| the biases keep in the linear region
HINGE_OFFSETS = (0.0, 0.25, 0.6)
FIT_LENGTH = wm.RECEPTIVE_FIELD + 64
RANDOM_SCALE = 0.3
RIDGE = 1e-5      # keeps the chain's stage weights moderate (float32, trainability)
FIT_SEED = 3       # excitation for the linear fit: neither the training nor the held-out signal
FIT_SCALE = 0.2
LINEAR_FFT = 16384
LINEAR_ITERATIONS = 400


def linear_response(name, length=FIT_LENGTH):
    """The target's impulse response below the saturation knee (exactly linear there)."""
    impulse = np.zeros(length)
    impulse[0] = 1e-3
    return analog_target.render(name, impulse) / 1e-3


def leaky(z):
    return np.where(z > 0.0, z, wm.NEGATIVE_SLOPE * z)


def fit_hinges(name):
    """Returns (slope of x, [(sign, bias, weight)], constant) approximating the saturation curve."""
    p = analog_target.STAGES[name]
    hinges = [(1.0, -(p["knee_pos"] + o)) for o in HINGE_OFFSETS]
    hinges += [(-1.0, -(p["knee_neg"] + o)) for o in HINGE_OFFSETS]
    x = np.linspace(-SIGNAL_PEAK, SIGNAL_PEAK, 6001)
    weight = np.sqrt(np.exp(-np.abs(x) / 0.6) + 0.05)
    basis = np.column_stack([x] + [leaky(m * x + b) for m, b in hinges] + [np.ones_like(x)])
    target = analog_target.saturate(x, p)
    coef = np.linalg.lstsq(basis * weight[:, None], target * weight, rcond=None)[0]
    slope, weights, const = coef[0], coef[1:-1], coef[-1]
    # unity small-signal gain: the linear fit below takes the curve's middle as exactly x
    mid = slope + sum(w * wm.NEGATIVE_SLOPE * m for (m, _), w in zip(hinges, weights))
    return slope / mid, [(m, b, w / mid) for (m, b), w in zip(hinges, weights)], const / mid


def box(k):
    return np.full(k, 1.0 / k)


def chain_stage_responses(length):
    """Impulse responses of the chain's stages with a box smoother in every layer."""
    return chain_stage_responses_with([box(k) for k in wm.KERNEL_SIZES[CHAIN_FIRST_LAYER:]], length)


def chain_stage_responses_with(taps_per_layer, length):
    """Impulse responses of h channel 0 after each chain layer, for the given per-layer taps."""
    h = np.zeros(length)
    h[0] = 1.0
    stages = []
    for l, taps in zip(range(CHAIN_FIRST_LAYER, len(wm.KERNEL_SIZES)), taps_per_layer):
        k, d = wm.KERNEL_SIZES[l], wm.DILATIONS[l]
        nxt = np.zeros(length)
        for t, v in enumerate(taps):
            lag = (k - 1 - t) * d
            nxt[lag:] += v * h[:length - lag]
        h = nxt
        stages.append(h.copy())
    return stages


def fit_linear(name):
    """Least squares for the carriers' head taps and the chain's stage weights, minimising the
    small-signal error on generated excitation (so low frequencies count as they do in use)."""
    g = wm.HEAD_SCALE
    taps = wm.HEAD_TAPS
    lags = CARRIER_LAGS[name]
    responses = []
    for lag in lags:
        for t in range(taps):
            col = np.zeros(lag + taps)
            col[lag + taps - 1 - t] = g * CARRIER_GAIN
            responses.append(col)
    responses += [g * TAP_GAIN * s for s in chain_stage_responses(FIT_LENGTH)]
    x = training_signals.concatenated(FIT_SEED, FIT_SCALE)
    target = sps.fftconvolve(x, linear_response(name))[:len(x)]
    basis = np.column_stack([sps.fftconvolve(x, r)[:len(x)] for r in responses])
    n = basis.shape[1]
    gram = basis.T @ basis
    lhs = gram + RIDGE * np.trace(gram) / n * np.eye(n)
    coef = np.linalg.solve(lhs, basis.T @ target)
    residual = basis @ coef - target
    head = coef[:len(lags) * taps].reshape(len(lags), taps)
    gammas = coef[len(lags) * taps:]
    return head, gammas, float(np.sum(residual ** 2) / np.sum(target ** 2))


def chain_stages_torch(taps_per_layer, length):
    """Differentiable impulse responses of the chain's stages for the given per-layer taps."""
    h = torch.zeros(1, 1, length, dtype=torch.float64)
    h[0, 0, 0] = 1.0
    stages = []
    for l, v in zip(range(CHAIN_FIRST_LAYER, len(wm.KERNEL_SIZES)), taps_per_layer):
        k, d = wm.KERNEL_SIZES[l], wm.DILATIONS[l]
        h = torch.nn.functional.conv1d(torch.nn.functional.pad(h, ((k - 1) * d, 0)), v.view(1, 1, k), dilation=d)
        stages.append(h[0, 0])
    return torch.stack(stages)


def refine_linear(name, head, gammas, iterations=LINEAR_ITERATIONS):
    """Jointly optimises the chain's per-layer taps (starting from boxes), its stage weights and
    the carriers' head taps for the small-signal response, weighting frequencies by the power
    spectrum of generated excitation: the loss is the expected small-signal ESR."""
    g = wm.HEAD_SCALE
    taps = wm.HEAD_TAPS
    lags = CARRIER_LAGS[name]
    n = LINEAR_FFT
    x = training_signals.concatenated(FIT_SEED, FIT_SCALE)
    _, psd = sps.welch(x, nperseg=n, window="hann", return_onesided=True, detrend=False)
    weight = torch.from_numpy(psd + 1e-3 * psd.mean())
    target = torch.from_numpy(np.fft.rfft(linear_response(name, n)))
    place = torch.zeros(len(lags), taps, n, dtype=torch.float64)
    for c, lag in enumerate(lags):
        for t in range(taps):
            place[c, t, lag + taps - 1 - t] = g * CARRIER_GAIN
    chain = [torch.tensor(box(wm.KERNEL_SIZES[l]), dtype=torch.float64, requires_grad=True)
             for l in range(CHAIN_FIRST_LAYER, len(wm.KERNEL_SIZES))]
    gam = torch.tensor(np.asarray(gammas), dtype=torch.float64, requires_grad=True)
    hd = torch.tensor(np.asarray(head), dtype=torch.float64, requires_grad=True)
    params = chain + [gam, hd]
    opt = torch.optim.LBFGS(params, lr=1.0, max_iter=iterations, history_size=50,
                            tolerance_grad=1e-14, tolerance_change=1e-16, line_search_fn="strong_wolfe")
    denom = torch.sum(weight * torch.abs(target) ** 2)

    def loss_fn():
        ir = torch.einsum("ct,ctn->n", hd, place)
        ir = ir + g * TAP_GAIN * (gam[:, None] * chain_stages_torch(chain, n)).sum(0)
        err = torch.fft.rfft(ir) - target
        return torch.sum(weight * torch.abs(err) ** 2) / denom + RIDGE * torch.mean(gam ** 2)

    def closure():
        opt.zero_grad()
        loss = loss_fn()
        loss.backward()
        return loss

    opt.step(closure)
    with torch.no_grad():
        error = float(loss_fn())
    return (hd.detach().numpy(), gam.detach().numpy(), [v.detach().numpy() for v in chain], error)


def apply(model, name):
    """Overwrites the model's parameters with the structured start for stage `name`."""
    lags = CARRIER_LAGS[name]
    n_car = len(lags)
    slope, hinges, const = fit_hinges(name)
    head, gammas, _ = fit_linear(name)
    head, gammas, chain_taps, ir_error = refine_linear(name, head, gammas)
    stages = chain_stage_responses_with(chain_taps, FIT_LENGTH)
    peak = [np.sum(np.abs(st)) for st in stages]                       # bound on |stage| for |h0| <= 1
    step = [np.sum(np.abs(stages[0] - np.eye(1, FIT_LENGTH)[0]))] + [
        np.sum(np.abs(stages[i] - stages[i - 1])) for i in range(1, len(stages))]
    layers = list(zip(model.convs, model.mixins, model.one_by_ones))
    hinge_channels = (4, 6, 7)
    with torch.no_grad():
        for p in model.parameters():
            if p is not model.head_scale:
                p.mul_(RANDOM_SCALE)
        model.rechannel.weight[0, 0, 0] = slope
        for l, (conv, mix, one) in enumerate(layers):
            k = conv.kernel_size[0]
            # carrier and tap channels stay silent unless wired below
            for c in list(range(n_car)) + [5]:
                conv.weight[c] = 0.0
                conv.bias[c] = 0.0
                mix.weight[c] = 0.0
            one.weight[:, :n_car] = 0.0
            one.weight[:, 5] = 0.0
            # h channel 0 belongs to the hinges, then to the chain
            one.weight[0] = 0.0
            one.bias[0] = 0.0
            if l < CARRIER_LAYER:
                group = hinges[:3] if l == 0 else hinges[3:]
                for ch, (m, b, w) in zip(hinge_channels, group):
                    conv.weight[ch] = 0.0
                    mix.weight[ch, 0, 0] = m
                    conv.bias[ch] = b
                    one.weight[0, ch] = w
                if l == 0:
                    one.bias[0] = const
            if l == CARRIER_LAYER:
                d = conv.dilation[0]
                for c, lag in enumerate(lags):
                    conv.weight[c, 0, k - 1 - lag // d] = CARRIER_GAIN
                    conv.bias[c] = CARRIER_BIAS
            if l >= CHAIN_FIRST_LAYER:
                i = l - CHAIN_FIRST_LAYER
                v = torch.from_numpy(np.asarray(chain_taps[i], dtype=np.float32))
                gamma = float(gammas[i])
                conv.weight[5] = 0.0
                conv.weight[5, 0, :] = gamma * v
                conv.bias[5] = abs(gamma) * peak[i] * HEADROOM + 1e-3
                if l < len(layers) - 1:
                    conv.weight[4] = 0.0
                    conv.weight[4, 0, :] = v
                    conv.weight[4, 0, k - 1] -= 1.0
                    conv.bias[4] = step[i] * HEADROOM + INCREMENT_BIAS
                    mix.weight[4] = 0.0
                    one.weight[:, 4] = 0.0
                    one.weight[0, 4] = 1.0
                    one.bias[0] = -(step[i] * HEADROOM + INCREMENT_BIAS)
        model.head.weight.zero_()
        for c in range(n_car):
            model.head.weight[0, c, :] = torch.from_numpy(head[c].astype(np.float32))
        model.head.weight[0, 5, wm.HEAD_TAPS - 1] = TAP_GAIN
        model.head.bias.zero_()
        padded = torch.zeros(1, wm.RECEPTIVE_FIELD + 63)
        quiet = model(padded).numpy()[0]
        model.head.bias[0] = float(-np.mean(quiet) / wm.HEAD_SCALE)
    return ir_error
