"""Every linear row of bench/scaling.py (its LINEAR_ROWS: loads of many fields, addresses,
parameters, parts and nesting, header adds, an edited save, a search after adds) at its size and
at 16 times it. The cost is the thread's CPU time, the best of a few runs, the sizes taking turns,
so that other processes' load falls on both sizes alike: a linear path costs about 16 times as
much at the larger size, a quadratic one about 256 times; past 64 times the row fails (measured
once more first, so a disturbance of the machine does not fail it). Runs on 3.11 only (a few
seconds), and not under the sanitizers, whose run of the same paths costs several times as much."""
import gc
import importlib.util
import os
import sys
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GROWTH = 16  # the larger size over the smaller
LIMIT = 64   # the largest cost ratio a row may show (linear 16, quadratic 256)


def bench_scaling():
    found = importlib.util.spec_from_file_location("bench_scaling", os.path.join(ROOT, "bench", "scaling.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def growth(prepare, run, n, rounds):
    """Best CPU seconds of run at 16 n over those at n, the sizes taking turns for `rounds`."""
    states = {n: prepare(n), GROWTH * n: prepare(GROWTH * n)}
    best = {}
    gc.disable()
    try:
        for _ in range(rounds):
            for size, state in states.items():
                t0 = time.thread_time()
                run(state)
                t = time.thread_time() - t0
                best[size] = min(best.get(size, t), t)
    finally:
        gc.enable()
        states.clear()
        gc.collect()
    return best[GROWTH * n] / max(best[n], 1e-6)


@unittest.skipUnless(sys.version_info[:2] == (3, 11) and "ASAN_OPTIONS" not in os.environ,
                     "runs on 3.11 only, without the sanitizers")
class LinearRowsTest(unittest.TestCase):
    def test_each_row_costs_in_proportion_to_its_size(self):
        bench = bench_scaling()
        rows = [c for c in bench.CASES if c[0] in bench.LINEAR_ROWS]
        self.assertEqual(sorted(c[0] for c in rows), sorted(bench.LINEAR_ROWS))
        for name, prepare, run, per_element, _, _ in rows:
            self.assertTrue(per_element, name)
            n = bench.LINEAR_ROWS[name]
            with self.subTest(name, n=n):
                ratio = growth(prepare, run, n, 2)
                if ratio > LIMIT:
                    ratio = min(ratio, growth(prepare, run, n, 2))
                self.assertLessEqual(ratio, LIMIT, "%s: %d elements cost %.0f times %d" % (name, GROWTH * n, ratio, n))
        bench._MADE.clear()


if __name__ == "__main__":
    unittest.main()
