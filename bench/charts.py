"""Draws the benchmarks' figures as SVG charts, with no plotting package:
for each benchmark one chart of operations per second against the number of
records, a panel per workload and a line per engine, and one of the driver's
ratio to each peer (above 1 the driver is faster).

    python3 bench/charts.py RESULTS.tsv FOLDER [--note TEXT]...

RESULTS.tsv holds the lines the benchmarks append when VLR_BENCH_RESULTS
names it (bench/benchresults.h): benchmark, workload, records, engine,
operations per second. FOLDER receives BENCH.svg and BENCH-ratio.svg. Each
note (the machine and the commit, the memory each side had) is a line under
each chart's title.
"""
import argparse
import math
import os
import sys
from xml.sax.saxutils import escape

DRIVER = "vellanor"
COLOURS = {"vellanor": "#1f5fa8", "sqlite": "#d9822b", "sqlite-wal": "#9b4f96", "lmdb": "#2e8b57"}
SPARE_COLOURS = ["#8c564b", "#7f7f7f", "#17becf"]

PANEL_W, PANEL_H = 300, 190
MARGIN_L, MARGIN_R, MARGIN_T, MARGIN_B = 58, 14, 30, 34
COLUMNS = 3
NOTE_H = 15
LEGEND_H = 26


def read_results(path):
    """{bench: {workload: {engine: {records: ops}}}}, workloads in first-seen order."""
    results = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            bench, workload, records, engine, ops = parts
            try:
                records, ops = int(records), float(ops)
            except ValueError:
                continue
            if ops <= 0:
                continue
            workload = workload.strip()
            results.setdefault(bench, {}).setdefault(workload, {}).setdefault(engine, {})[records] = ops
    return results


def colour(engine, engines):
    if engine in COLOURS:
        return COLOURS[engine]
    others = [e for e in engines if e not in COLOURS]
    return SPARE_COLOURS[others.index(engine) % len(SPARE_COLOURS)]


def number_text(value):
    if value >= 1e9:
        return f"{value / 1e9:g}G"
    if value >= 1e6:
        return f"{value / 1e6:g}M"
    if value >= 1e3:
        return f"{value / 1e3:g}k"
    return f"{value:g}"


def log_ticks(low, high, steps=(1,)):
    ticks = []
    for exponent in range(math.floor(math.log10(low)) - 1, math.ceil(math.log10(high)) + 2):
        for step in steps:
            t = step * 10 ** exponent
            if low * 0.999 <= t <= high * 1.001:
                ticks.append(t)
    return ticks


class Svg:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.parts = []

    def add(self, text):
        self.parts.append(text)

    def text(self, x, y, content, size=11, anchor="start", weight="normal", fill="#222"):
        self.add(f'<text x="{x:.1f}" y="{y:.1f}" font-size="{size}" text-anchor="{anchor}" '
                 f'font-weight="{weight}" fill="{fill}">{escape(content)}</text>')

    def line(self, x1, y1, x2, y2, stroke="#ccc", width=1, dash=None):
        extra = f' stroke-dasharray="{dash}"' if dash else ""
        self.add(f'<line x1="{x1:.1f}" y1="{y1:.1f}" x2="{x2:.1f}" y2="{y2:.1f}" stroke="{stroke}" '
                 f'stroke-width="{width}"{extra}/>')

    def render(self):
        head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" height="{self.height}" '
                f'viewBox="0 0 {self.width} {self.height}" font-family="DejaVu Sans, Arial, sans-serif">\n'
                f'<rect width="100%" height="100%" fill="white"/>\n')
        return head + "\n".join(self.parts) + "\n</svg>\n"


def draw_panel(svg, x0, y0, title, series, engines, y_ticks_steps, reference=None, y_label=""):
    """series: [(engine, {records: value})]; log scales on both axes."""
    svg.text(x0 + PANEL_W / 2, y0 + 16, title if len(title) <= 46 else title[:45] + "…", size=11,
             anchor="middle", weight="bold")
    px0, py0 = x0 + MARGIN_L, y0 + MARGIN_T
    pw, ph = PANEL_W - MARGIN_L - MARGIN_R, PANEL_H - MARGIN_T - MARGIN_B
    xs = sorted({r for _, points in series for r in points})
    ys = [v for _, points in series for v in points.values()]
    if reference is not None:
        ys.append(reference)
    if not xs or not ys:
        return
    x_low, x_high = min(xs), max(xs)
    x_low, x_high = x_low / (3.16 if x_low == x_high else 1.4), x_high * (3.16 if x_low == x_high else 1.4)
    y_low, y_high = min(ys) / 1.25, max(ys) * 1.25

    def px(r):
        return px0 + (math.log10(r) - math.log10(x_low)) / (math.log10(x_high) - math.log10(x_low)) * pw

    def py(v):
        return py0 + ph - (math.log10(v) - math.log10(y_low)) / (math.log10(y_high) - math.log10(y_low)) * ph

    svg.add(f'<rect x="{px0}" y="{py0}" width="{pw}" height="{ph}" fill="#fafafa" stroke="#bbb"/>')
    y_ticks = log_ticks(y_low, y_high, y_ticks_steps)
    if len(y_ticks) > 7:
        y_ticks = log_ticks(y_low, y_high)
    elif len(y_ticks) < 3:  # a narrow range: finer steps, every other one if too many
        y_ticks = log_ticks(y_low, y_high, (1, 1.5, 2, 3, 4, 5, 6, 7, 8, 9))
        if len(y_ticks) > 7:
            y_ticks = y_ticks[::2]
    shown = []
    for t in y_ticks:  # none closer than a label's height to the one before
        if not shown or abs(py(t) - py(shown[-1])) >= 12:
            shown.append(t)
    for t in shown:
        svg.line(px0, py(t), px0 + pw, py(t), stroke="#e3e3e3")
        svg.text(px0 - 4, py(t) + 4, number_text(t), size=9, anchor="end", fill="#555")
    for r in xs:
        svg.line(px(r), py0 + ph, px(r), py0 + ph + 4, stroke="#888")
        svg.text(px(r), py0 + ph + 15, number_text(r), size=9, anchor="middle", fill="#555")
    svg.text(px0 + pw / 2, py0 + ph + 28, "records", size=9, anchor="middle", fill="#777")
    if y_label:
        svg.add(f'<text x="{x0 + 12}" y="{py0 + ph / 2}" font-size="9" fill="#777" text-anchor="middle" '
                f'transform="rotate(-90 {x0 + 12} {py0 + ph / 2})">{escape(y_label)}</text>')
    if reference is not None:
        svg.line(px0, py(reference), px0 + pw, py(reference), stroke="#444", width=1, dash="4 3")
    for engine, points in series:
        c = colour(engine, engines)
        ordered = sorted(points.items())
        if len(ordered) > 1:
            path = " ".join(f"{px(r):.1f},{py(v):.1f}" for r, v in ordered)
            svg.add(f'<polyline points="{path}" fill="none" stroke="{c}" stroke-width="2"/>')
        for r, v in ordered:
            svg.add(f'<circle cx="{px(r):.1f}" cy="{py(v):.1f}" r="3" fill="{c}"><title>{escape(engine)}: '
                    f'{v:.3g} at {r} records</title></circle>')


def draw_chart(bench, workloads, notes, ratio):
    engines = []
    for per_engine in workloads.values():
        for e in per_engine:
            if e not in engines:
                engines.append(e)
    peers = [e for e in engines if e != DRIVER]
    panels = []
    for workload, per_engine in workloads.items():
        if ratio:
            ours = per_engine.get(DRIVER, {})
            series = []
            for peer in peers:
                theirs = per_engine.get(peer, {})
                points = {r: ours[r] / theirs[r] for r in ours if r in theirs}
                if points:
                    series.append((peer, points))
        else:
            series = [(e, per_engine[e]) for e in engines if e in per_engine]
        if series:
            panels.append((workload, series))
    if not panels:
        return None
    rows = math.ceil(len(panels) / COLUMNS)
    header_h = 48 + NOTE_H * len(notes)
    width = max(COLUMNS * PANEL_W + 20, 12 + 6 * max((len(n) for n in notes), default=0))
    height = header_h + LEGEND_H + rows * PANEL_H + 10
    svg = Svg(width, height)
    title = f"{bench}: driver ÷ each peer (above the dashed line the driver is faster)" if ratio else \
        f"{bench}: operations per second against the number of records"
    svg.text(12, 24, title, size=15, weight="bold")
    for i, note in enumerate(notes):
        svg.text(12, 44 + NOTE_H * i, note, size=10, fill="#555")
    legend = peers if ratio else engines
    x = 12
    for e in legend:
        label = f"vellanor ÷ {e}" if ratio else e
        svg.add(f'<rect x="{x}" y="{header_h - 6}" width="14" height="4" fill="{colour(e, engines)}"/>')
        svg.text(x + 18, header_h, label, size=11)
        x += 30 + 7 * len(label)
    for i, (workload, series) in enumerate(panels):
        x0 = 10 + (i % COLUMNS) * PANEL_W
        y0 = header_h + LEGEND_H + (i // COLUMNS) * PANEL_H
        if ratio:
            draw_panel(svg, x0, y0, workload, series, engines, (1, 2, 5), reference=1.0, y_label="ratio")
        else:
            draw_panel(svg, x0, y0, workload, series, engines, (1, 2, 5), y_label="ops/s")
    return svg.render()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("folder")
    parser.add_argument("--note", action="append", default=[])
    args = parser.parse_args()
    results = read_results(args.results)
    if not results:
        print(f"charts: no figures in {args.results}", file=sys.stderr)
        return 1
    os.makedirs(args.folder, exist_ok=True)
    for bench, workloads in sorted(results.items()):
        for ratio, suffix in ((False, ""), (True, "-ratio")):
            chart = draw_chart(bench, workloads, args.note, ratio)
            if chart is None:
                continue
            path = os.path.join(args.folder, f"{bench}{suffix}.svg")
            with open(path, "w", encoding="utf-8") as out:
                out.write(chart)
            print(f"charts: wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
