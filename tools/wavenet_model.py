"""The embedded tone models' WaveNet: a torch version for training, the export
of its parameters in model-file order, and an independent float64 forward that
follows the runtime's written computation index by index (for checking both).
"""
import numpy as np
import torch
import torch.nn.functional as F

from nam_description import DILATIONS, KERNEL_SIZES, NUM_WEIGHTS

CHANNELS = 8
HEAD_TAPS = 16
HEAD_SCALE = 0.01  # mirrors the description's "head_scale"; exported as the last weight
NEGATIVE_SLOPE = 0.01
RECEPTIVE_FIELD = 1 + sum((k - 1) * d for k, d in zip(KERNEL_SIZES, DILATIONS)) + HEAD_TAPS - 1


class WaveNet(torch.nn.Module):
    """Valid-mode (unpadded) forward: an input of length T gives T - RECEPTIVE_FIELD + 1 outputs,
    output i belonging to input sample i + RECEPTIVE_FIELD - 1."""

    def __init__(self):
        super().__init__()
        c = CHANNELS
        self.rechannel = torch.nn.Conv1d(1, c, 1, bias=False)
        self.convs = torch.nn.ModuleList(
            torch.nn.Conv1d(c, c, k, dilation=d, bias=True) for k, d in zip(KERNEL_SIZES, DILATIONS))
        self.mixins = torch.nn.ModuleList(torch.nn.Conv1d(1, c, 1, bias=False) for _ in KERNEL_SIZES)
        self.one_by_ones = torch.nn.ModuleList(torch.nn.Conv1d(c, c, 1, bias=True) for _ in KERNEL_SIZES)
        self.head = torch.nn.Conv1d(c, 1, HEAD_TAPS, bias=True)
        self.register_buffer("head_scale", torch.tensor(HEAD_SCALE))

    def forward(self, x):
        """x: [batch, time] -> [batch, time - RECEPTIVE_FIELD + 1]."""
        x = x.unsqueeze(1)
        h = self.rechannel(x)
        s = None
        for conv, mix, one in zip(self.convs, self.mixins, self.one_by_ones):
            z = conv(h)
            n = z.shape[-1]
            z = z + mix(x[..., -n:])
            a = F.leaky_relu(z, NEGATIVE_SLOPE)
            s = a if s is None else s[..., -n:] + a
            h = h[..., -n:] + one(a)
        y = self.head(s)
        return (self.head_scale * y).squeeze(1)

    def export_weights(self):
        """The 12146 float32 values in model-file order."""
        parts = [self.rechannel.weight.reshape(-1)]
        for conv, mix, one in zip(self.convs, self.mixins, self.one_by_ones):
            parts += [conv.weight.reshape(-1), conv.bias.reshape(-1), mix.weight.reshape(-1),
                      one.weight.reshape(-1), one.bias.reshape(-1)]
        parts += [self.head.weight.reshape(-1), self.head.bias.reshape(-1), self.head_scale.reshape(1)]
        w = torch.cat([p.detach().float().cpu() for p in parts]).numpy().astype(np.float32)
        assert w.size == NUM_WEIGHTS, w.size
        return w


def reference_forward(w, x, prewarm=True):
    """float64 forward of the runtime's computation straight from the weight array. With prewarm,
    RECEPTIVE_FIELD zeros run first (as the runtime's prewarm does) and their outputs are dropped,
    so every history starts in the zero-input steady state; without, histories start at zero.
    Index formulas: rechannel R[i] = w[i]; a layer starting at S with kernel k holds
    W_t[i][j] = w[S + (8i + j)k + t], b[i] = w[S + 64k + i], M[i] = w[S + 64k + 8 + i],
    U[i][j] = w[S + 64k + 16 + 8i + j], e[i] = w[S + 64k + 80 + i]; head H_t[j] = w[12016 + 16j + t],
    head bias w[12144], scale g = w[12145]."""
    w = np.asarray(w, dtype=np.float64)
    assert w.size == NUM_WEIGHTS
    x = np.asarray(x, dtype=np.float64)
    if prewarm:
        return reference_forward(w, np.concatenate([np.zeros(RECEPTIVE_FIELD), x]), False)[RECEPTIVE_FIELD:]
    n = x.size
    c = CHANNELS
    h = np.outer(w[0:8], x)                       # [8, n]
    s = np.zeros((c, n))
    start = 8
    for k, d in zip(KERNEL_SIZES, DILATIONS):
        S = start
        W = np.empty((k, c, c))
        for t in range(k):
            for i in range(c):
                for j in range(c):
                    W[t, i, j] = w[S + (8 * i + j) * k + t]
        b = w[S + 64 * k: S + 64 * k + 8]
        M = w[S + 64 * k + 8: S + 64 * k + 16]
        U = w[S + 64 * k + 16: S + 64 * k + 80].reshape(8, 8)
        e = w[S + 64 * k + 80: S + 64 * k + 88]
        z = np.outer(b, np.ones(n)) + np.outer(M, x)
        for t in range(k):
            lag = (k - 1 - t) * d
            if lag == 0:
                z += W[t] @ h
            elif lag < n:
                z[:, lag:] += W[t] @ h[:, :-lag]
        a = np.where(z > 0.0, z, NEGATIVE_SLOPE * z)
        s += a
        h = h + U @ a + e[:, None]
        start = S + 64 * k + 88
    assert start == 12016
    y = np.full(n, w[12144])
    for t in range(HEAD_TAPS):
        lag = HEAD_TAPS - 1 - t
        H = np.array([w[12016 + 16 * j + t] for j in range(c)])
        if lag == 0:
            y += H @ s
        else:
            y[lag:] += H @ s[:, :-lag]
    return w[12145] * y


def load_weights(model, w):
    """Inverse of export_weights (used to resume or to check a file)."""
    w = torch.as_tensor(np.asarray(w, dtype=np.float32))
    pos = 0

    def take(p):
        nonlocal pos
        m = p.numel()
        with torch.no_grad():
            p.copy_(w[pos:pos + m].reshape(p.shape))
        pos += m

    take(model.rechannel.weight)
    for conv, mix, one in zip(model.convs, model.mixins, model.one_by_ones):
        for p in (conv.weight, conv.bias, mix.weight, one.weight, one.bias):
            take(p)
    take(model.head.weight)
    take(model.head.bias)
    take(model.head_scale)
    assert pos == NUM_WEIGHTS
