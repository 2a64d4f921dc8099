#!/usr/bin/env python3
"""Trains the two embedded tone models ("BufferedBypass", "DryOut") and writes
resources/models/<name>.nam.

Target: the analog stages documented in analog_target.py (coupling high-pass,
asymmetric soft saturation, treble low-pass, fractional delay of 21.4 / 17.1
samples, +0.6 / +0.7 dB), at 48 kHz, full scale = 5.0 dBu in.

Recipe: generated excitation only (training_signals.py: seed 1 for training,
seed 2 held out, seed 3 for the start's fits). Training starts from a hand-
wired network whose weights come from small fits (structured_init.py): LeakyReLU
hinges for the saturation curve, FIR carriers for delay and low-pass, and a
chain of dilated smoothers for the coupling high-pass's tail, optimised for the
small-signal response. L-BFGS then fine-tunes all 12146 weights in rounds:
each round draws BATCH random segments of RECEPTIVE_FIELD - 1 + SEGMENT samples
(loss on the last SEGMENT outputs only, the batch's ESR), runs ITERATIONS
iterations from the best model so far and measures the held-out ESR; the best
model (the start included) is kept. (Stochastic Adam steps, even tiny ones,
only degraded the hand-wired start.) Stops at held-out ESR < ESR_STOP, after
PATIENCE rounds without improvement, after ROUNDS rounds or at the time
budget. Deterministic: fixed seeds throughout.

After training the exported float32 weight array is run through an independent
float64 forward of the runtime's computation, checked against the torch model,
and the held-out ESR is measured from the exported weights.

Usage (Debian's python3-torch, python3-numpy, python3-scipy):
    /usr/bin/python3 tools/train_models.py [--model NAME] [--minutes 25] [--rounds N]
    /usr/bin/python3 tools/train_models.py --check      # only verify the shipped files
"""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import analog_target  # noqa: E402
import nam_description  # noqa: E402
import structured_init  # noqa: E402
import training_signals  # noqa: E402
import wavenet_model as wm  # noqa: E402

MODELS_DIR = os.path.join(HERE, "..", "resources", "models")
SEGMENT = 8192
BATCH = 32
ROUNDS = 8
ITERATIONS = 100
PATIENCE = 2
ESR_STOP = 1e-5
TRAIN_SEED = 1
HELD_OUT_SEED = 2
HELD_OUT_SCALE = 0.25


def esr(prediction, target):
    err = prediction - target
    return float(np.sum(err * err) / np.sum(target * target))


def batch_esr(prediction, target):
    """ESR over the whole batch, as the held-out figure is measured (loud passages weigh most)."""
    return torch.sum((prediction - target) ** 2) / (torch.sum(target ** 2) + 1e-12)


def verify_flattening():
    """The export order must match the runtime's index formulas: compare torch (float64) with the
    independent reference on random weights before any training."""
    torch.manual_seed(12345)
    m = wm.WaveNet()
    with torch.no_grad():
        for p in m.parameters():
            p.add_(0.05 * torch.randn_like(p))
        m.head_scale.fill_(0.7)
    w = m.export_weights()
    x = np.random.default_rng(7).normal(size=4000) * 0.3
    reference = wm.reference_forward(w, x)
    m = m.double()
    padded = np.concatenate([np.zeros(wm.RECEPTIVE_FIELD - 1), x])
    with torch.no_grad():
        y = m(torch.tensor(padded)[None]).numpy()[0]
    err = np.max(np.abs(y - reference))
    print("weight order check: max |torch - reference| = %.3g (peak %.3g)" % (err, np.max(np.abs(reference))))
    if not err < 1e-9:
        raise SystemExit("weight order mismatch")


def run_model(model, x):
    """Float32 torch forward of a whole signal from the prewarmed (zero-input) state."""
    padded = np.concatenate([np.zeros(wm.RECEPTIVE_FIELD - 1), x]).astype(np.float32)
    with torch.no_grad():
        return model(torch.from_numpy(padded)[None]).numpy()[0].astype(np.float64)


def train(name, minutes, rounds, iterations, log):
    torch.manual_seed(TRAIN_SEED)
    np.random.seed(TRAIN_SEED)
    rng = np.random.default_rng(TRAIN_SEED)
    start = time.time()

    x_train = training_signals.concatenated(TRAIN_SEED)
    y_train = analog_target.render(name, x_train)
    x_val = training_signals.concatenated(HELD_OUT_SEED, HELD_OUT_SCALE)
    y_val = analog_target.render(name, x_val)
    # the first samples of each signal follow an unknown past: pad with silence, as the runtime's prewarm does
    x_train = np.concatenate([np.zeros(wm.RECEPTIVE_FIELD - 1), x_train])
    y_train = np.concatenate([np.zeros(wm.RECEPTIVE_FIELD - 1), y_train])
    xt = torch.from_numpy(x_train.astype(np.float32))
    yt = torch.from_numpy(y_train.astype(np.float32))

    model = wm.WaveNet()
    fit_error = structured_init.apply(model, name)
    print("%s: small-signal fit error of the structured start %.3e" % (name, fit_error), file=log, flush=True)
    val = esr(run_model(model, x_val), y_val)
    print("%s: held-out ESR after the structured start %.3e (%.0f s)" % (name, val, time.time() - start),
          file=log, flush=True)
    best = (val, {k: v.detach().clone() for k, v in model.state_dict().items()}, 0)

    span = wm.RECEPTIVE_FIELD - 1 + SEGMENT
    since_best = 0
    stop_reason = "round limit"
    done = 0
    for done in range(1, rounds + 1):
        if best[0] < ESR_STOP:
            stop_reason = "validation ESR below %g" % ESR_STOP
            done -= 1
            break
        offsets = rng.integers(0, len(x_train) - span, BATCH)
        idx = torch.from_numpy(offsets)[:, None] + torch.arange(span)[None, :]
        xb = xt[idx]
        yb = yt[idx][:, -SEGMENT:]
        # every round goes on from the best model so far
        model.load_state_dict(best[1])
        opt = torch.optim.LBFGS(model.parameters(), lr=1.0, max_iter=iterations, history_size=30,
                                line_search_fn="strong_wolfe", tolerance_grad=1e-12, tolerance_change=1e-14)

        def closure():
            opt.zero_grad()
            loss = batch_esr(model(xb), yb)
            loss.backward()
            return loss

        opt.step(closure)
        with torch.no_grad():
            loss = float(batch_esr(model(xb), yb))
        val = esr(run_model(model, x_val), y_val)
        elapsed = time.time() - start
        improved = val < best[0]
        if improved:
            best = (val, {k: v.detach().clone() for k, v in model.state_dict().items()}, done)
            since_best = 0
        else:
            since_best += 1
        print("%s round %2d  batch ESR %.3e  held-out ESR %.3e%s  %.0f s" % (
            name, done, loss, val, " *" if improved else "", elapsed), file=log, flush=True)
        if since_best >= PATIENCE:
            stop_reason = "no improvement for %d rounds" % PATIENCE
            break
        if elapsed > minutes * 60.0:
            stop_reason = "time budget"
            break
    model.load_state_dict(best[1])
    elapsed = time.time() - start
    print("%s: stopped after round %d (%s); best round %d; %.1f min" % (
        name, done, stop_reason, best[2], elapsed / 60.0), file=log, flush=True)
    return model, elapsed, x_val, y_val


def check_file(name, model=None, log=sys.stdout, folder=MODELS_DIR):
    """Held-out ESR of the shipped file, from its weights through the float64 reference forward."""
    path = os.path.join(folder, name + ".nam")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    data = json.loads(text)
    if list(data.keys()) != ["version", "metadata", "architecture", "config", "weights"]:
        raise SystemExit("%s: unexpected member order %s" % (name, list(data.keys())))
    four = {k: data[k] for k in ("version", "metadata", "architecture", "config")}
    size = len(nam_description.compact(four).encode("utf-8"))
    if size != nam_description.DESCRIPTION_BYTES[name] or four != nam_description.description(name):
        raise SystemExit("%s: description differs (%d bytes)" % (name, size))
    w = np.array(data["weights"], dtype=np.float64)
    if w.size != nam_description.NUM_WEIGHTS or not np.array_equal(w, w.astype(np.float32).astype(np.float64)):
        raise SystemExit("%s: weights are not %d float32 values" % (name, nam_description.NUM_WEIGHTS))
    x_val = training_signals.concatenated(HELD_OUT_SEED, HELD_OUT_SCALE)
    y_val = analog_target.render(name, x_val)
    reference = wm.reference_forward(w, x_val)
    result = {"description_bytes": size, "held_out_esr": esr(reference, y_val),
              "held_out_seconds": len(x_val) / training_signals.SAMPLE_RATE}
    if model is not None:
        result["torch_vs_reference_max_abs"] = float(np.max(np.abs(run_model(model, x_val) - reference)))
    print("%s: %s" % (name, json.dumps(result)), file=log, flush=True)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--model", choices=sorted(analog_target.STAGES), action="append")
    parser.add_argument("--minutes", type=float, default=25.0)
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--iterations", type=int, default=ITERATIONS, help="L-BFGS iterations per round")
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--out", default=MODELS_DIR, help="folder for the .nam files")
    parser.add_argument("--check", action="store_true", help="only verify the shipped files")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    names = args.model or ["BufferedBypass", "DryOut"]
    if args.check:
        for name in names:
            check_file(name, folder=args.out)
        return
    verify_flattening()
    for name in names:
        model, elapsed, _, _ = train(name, args.minutes, args.rounds, args.iterations, sys.stdout)
        os.makedirs(args.out, exist_ok=True)
        nam_description.write_nam(os.path.join(args.out, name + ".nam"), name, model.export_weights())
        result = check_file(name, model, folder=args.out)
        print("%s: training %.1f min, held-out ESR %.3e" % (name, elapsed / 60.0, result["held_out_esr"]), flush=True)


if __name__ == "__main__":
    main()
