#!/usr/bin/python3
"""Writes the performance table: reads the JSON output of every benchmark in a
directory and writes a Markdown page with each figure, its budget and the
ratio, followed by every other benchmark's raw figures.

usage: table.py RESULTS_DIR OUTPUT.md
"""
import datetime
import glob
import json
import os
import platform
import subprocess
import sys


# Fields of a run that are not measurements.
NOT_MEASURED = {"repetition_index", "repetitions", "threads", "iterations", "family_index",
                "per_family_instance_index"}


def load(results):
    """Every benchmark run by name. A benchmark run several times (repetitions)
    becomes one run holding the median of each figure, with the lowest and
    highest in "_range"."""
    groups = {}
    for path in sorted(glob.glob(os.path.join(results, "*.json"))):
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for run in data.get("benchmarks", []):
            if run.get("run_type") == "aggregate":
                continue
            run["_file"] = os.path.basename(path)[:-5]
            groups.setdefault(run.get("run_name", run["name"]), []).append(run)
    runs = {}
    for name, group in groups.items():
        if len(group) == 1:
            runs[group[0]["name"]] = group[0]
            continue
        good = [run for run in group if "error_message" not in run] or group
        merged = dict(good[0])
        merged["name"] = name
        merged["_range"] = {}
        merged["_repeats"] = len(good)
        for key, first in good[0].items():
            if key in NOT_MEASURED or isinstance(first, bool) or not isinstance(first, (int, float)):
                continue
            values = sorted(run[key] for run in good if key in run)
            middle = len(values) // 2
            merged[key] = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
            merged["_range"][key] = (values[0], values[-1])
        runs[name] = merged
    return runs


def spread(runs, prefix, key, unit):
    """ "median of N runs (low-high)" for a repeated benchmark, else "". """
    run = find(runs, prefix)
    if run is None or "_range" not in run or key not in run["_range"]:
        return ""
    low, high = run["_range"][key]
    return "median of %d runs (%s-%s)" % (run["_repeats"], fmt(low, ""), fmt(high, unit))


def find(runs, prefix):
    """The first run whose name starts with prefix (names carry suffixes
    such as /iterations:1 or /min_time:2.000)."""
    for name, run in runs.items():
        if name == prefix or name.startswith(prefix + "/"):
            if "error_message" not in run:
                return run
    return None


def value(runs, prefix, key):
    run = find(runs, prefix)
    if run is None:
        return None
    if key in ("real_time", "cpu_time"):
        # Normalised to microseconds whatever unit the benchmark printed in.
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run.get("time_unit", "ns")]
        return run[key] * scale
    return run.get(key)


def fmt(x, unit):
    if x is None:
        return "n/a"
    if abs(x) >= 100:
        text = "%.0f" % x
    elif abs(x) >= 10:
        text = "%.1f" % x
    else:
        text = "%.2f" % x
    return text + (" " + unit if unit else "")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, measured, unit, budget=None, budget_text=None, ratio=None, note=""):
        """budget: the limit in the same unit (ratio = measured / budget) or
        None for a figure without a budget; ratio may be given directly."""
        if ratio is None and measured is not None and budget:
            ratio = measured / budget
        if budget_text is None:
            budget_text = fmt(budget, unit) if budget is not None else "-"
        if measured is None:
            verdict = "not measured"
        elif ratio is None:
            verdict = "-"
        else:
            verdict = "within" if ratio <= 1.0 else "MISSES"
        self.rows.append((figure, fmt(measured, unit), budget_text,
                          "%.2f" % ratio if ratio is not None and measured is not None else "-", verdict, note))

    def markdown(self):
        lines = ["| figure | measured | budget | ratio | verdict | note |",
                 "|---|---|---|---|---|---|"]
        for row in self.rows:
            lines.append("| " + " | ".join(row) + " |")
        return "\n".join(lines)


def figures(runs):
    t = Table()
    # The floor: raw libraries doing the server's work. The Bullet floor is
    # the server benchmark's copy of the whole server world (props, trains,
    # sensors, blocks, players) when it ran, else this command's own. The
    # process floors below, where they ran, are what the server is held to.
    enet_cpu = value(runs, "BM_FloorEnet/31", "cpu_percent")
    bullet_plain = value(runs, "BM_FloorBullet/0", "cpu_time")
    bullet_own = value(runs, "BM_FloorBullet/1", "cpu_time")
    bullet_server = value(runs, "BM_RawBulletStep/0", "cpu_time")
    bullet_shots = value(runs, "BM_RawBulletStep/1", "cpu_time")
    bullet_rays = bullet_server if bullet_server is not None else bullet_own
    bullet_load = bullet_shots if bullet_shots is not None else bullet_rays
    floor_cpu = None
    if enet_cpu is not None and bullet_load is not None:
        floor_cpu = enet_cpu + bullet_load * 60 / 1e4  # one step per pass, 60 passes a second
    t.add("floor: raw enet, 31 clients x 30 snapshots/s + 2 shots/s relayed, range coder (server CPU)", enet_cpu, "%",
          note="%s; one network wait per pass up to its deadline; replays the snapshots of a real 31-player match"
          " (%s bytes on average), so the range coder gets the same bytes"
          % (spread(runs, "BM_FloorEnet/31", "cpu_percent", "%") or "one run", fmt(value(runs, "BM_FloorEnet/31", "snapshot_bytes"), "")))
    t.add("floor: raw Bullet step, map props + 2,000 blocks + 32 capsules", bullet_plain, "us")
    t.add("floor: the same with five ground rays per capsule", bullet_own, "us",
          note="the game's settings, compound algorithm and ray rule (first hit decides)")
    t.add("floor: raw Bullet step of the whole server world (server benchmark)", bullet_server, "us",
          note="every body of a 32-player match incl. trains and sensors; the game's settings and ray rule")
    t.add("floor: the same with the load's shots in flight", bullet_shots, "us",
          note="%s handgun bullets on average: 31 players firing twice a second, each bullet ending at its"
          " first contact or after 3 s, as the game's" % fmt(value(runs, "BM_RawBulletStep/1", "bullets_in_flight"), ""))
    t.add("floor: the two above added (Bullet's steps run back to back, at 60 a second)", floor_cpu, "%")
    # The floor of the whole process: raw enet and raw Bullet in one process
    # with the server's rhythm, a pass's step coming after its network wait.
    floors = {}
    for index, map_name in enumerate(("republic", "riverside")):
        key = "BM_FloorServer/31/%d" % index
        floors[index] = value(runs, key, "cpu_percent")
        t.add("floor: raw server process, 31 clients, %s" % map_name, floors[index], "%",
              note="%s; the raw enet side above, plus one raw Bullet step a pass of the match's own world (props,"
              " trains, sensors, %s players following the recorded match's paths with the game's ray rule) and a bullet"
              " there for every shot"
              % (spread(runs, key, "cpu_percent", "%") or "one run", fmt(value(runs, key, "walkers"), "")))
        if floors[index] is None:
            floors[index] = floor_cpu

    # The match: 31 players who cross the map, fight, dig and build; the map
    # as it loads, then with the 2,000 blocks they built. Each run measures
    # its own floor process on the snapshots and message rates of the same
    # stretch, so each run's ratio compares like with like.
    for index, map_name in enumerate(("republic", "riverside")):
        key = "BM_ServerMatch/%d" % index
        for stage, what in (("open_", "map as it loads"), ("built_", "2,000 blocks built")):
            where = "match of 31 players, %s, %s" % (map_name, what)
            cpu = value(runs, key, stage + "cpu_percent")
            t.add("server CPU, " + where, cpu, "%", budget=10.0,
                  note="; ".join(filter(None, ["of one core", spread(runs, key, stage + "cpu_percent", "%")])))
            floor = value(runs, key, stage + "floor_cpu_percent")
            t.add("floor process on the same stretch, " + where, floor, "%",
                  note="; ".join(filter(None, [spread(runs, key, stage + "floor_cpu_percent", "%"),
                                               "replays the stretch's snapshots at %s moves and %s actions a second"
                                               " per player, raw world with the same blocks, its players following the stretch's paths"
                                               % (fmt(value(runs, key, stage + "moves_per_s_per_player"), ""),
                                                  fmt(value(runs, key, stage + "actions_per_s_per_player"), ""))])))
            ratio = value(runs, key, stage + "to_floor")
            t.add("server CPU against the floor of the same run, " + where, ratio, "x", budget=1.2,
                  note="; ".join(filter(None, ["median of the runs' own ratios",
                                               spread(runs, key, stage + "to_floor", "x")])))
            t.add("snapshots a second received, " + where, value(runs, key, stage + "snapshots_per_s"), "",
                  budget_text="30", ratio=abs(30.0 - value(runs, key, stage + "snapshots_per_s")) / 1.0
                  if value(runs, key, stage + "snapshots_per_s") is not None else None,
                  note="ratio = distance from 30 / 1; " + (spread(runs, key, stage + "snapshots_per_s", "") or "one run"))
            t.add("server peak memory (VmHWM), " + where, value(runs, key, stage + "peak_mib"), "MiB",
                  note=spread(runs, key, stage + "peak_mib", "MiB"))
        t.add("the match's players: share farther than 300 units from their spawn after 60 s, %s" % map_name,
              value(runs, key, "far_from_spawn"), "", budget_text="more than 0.5",
              ratio=0.5 / value(runs, key, "far_from_spawn") if value(runs, key, "far_from_spawn") else None,
              note="team 1 spent %s, team 2 %s of their samples in the enemy half; blocks at the end %s"
              % (fmt(value(runs, key, "team1_in_enemy_half"), ""), fmt(value(runs, key, "team2_in_enemy_half"), ""),
                 fmt(value(runs, key, "blocks"), "")))

    # Server process, on each bundled map.
    for index, map_name in enumerate(("republic", "riverside")):
        for n in (0, 8, 31):
            key = "BM_ServerLoad/%d/%d" % (n, index)
            where = "%d players, %s" % (n, map_name)
            cpu = value(runs, key, "cpu_percent")
            if n == 31:
                t.add("server CPU, " + where, cpu, "%", budget=10.0,
                      note="; ".join(filter(None, ["of one core", spread(runs, key, "cpu_percent", "%")])))
                floor = floors[index]
                t.add("server CPU, %s, against the floor" % where, cpu, "%",
                      budget=1.2 * floor if floor else None,
                      budget_text="1.2 x floor = " + fmt(1.2 * floor, "%") if floor else "1.2 x floor")
            elif n == 0:
                t.add("server CPU, " + where, cpu, "%", budget=1.0,
                      note="; ".join(filter(None, ["of one core over 20 s", spread(runs, key, "cpu_percent", "%")])))
            else:
                t.add("server CPU, " + where, cpu, "%", note="; ".join(filter(None, ["of one core", spread(runs, key, "cpu_percent", "%")])))
            t.add("server CPU per loop pass, " + where, value(runs, key, "cpu_us_per_pass"), "us",
                  note="at 60 passes a second; the bundled scripts as shipped, no pass counter" if n == 0 else "")
            if n == 0:
                # The idle server runs without the counting script: its rhythm
                # is in the idle loop rows above.
                continue
            t.add("server CPU per snapshot, " + where, value(runs, key, "cpu_us_per_snapshot"), "us")
            t.add("server loop passes a second, " + where, value(runs, key, "passes_per_s"), "",
                  note="60 wanted")
            game = value(runs, key, "game_s_per_s")
            t.add("game seconds per real second (sum of dt), " + where, game, "", budget_text="1 +- 1/60",
                  ratio=abs(1.0 - game) * 60.0 if game is not None else None,
                  note="ratio = distance from 1 / (1/60)")
            if n > 0:
                t.add("snapshots a second received, " + where, value(runs, key, "snapshots_per_s"), "",
                      note="30 wanted")
                t.add("bytes a second received per player, " + where,
                      value(runs, key, "bytes_per_s_per_player"), "B/s",
                      note="the floor's 31 clients receive %s B/s each"
                      % fmt(value(runs, "BM_FloorEnet/31", "bytes_per_s_per_player"), ""))
    idle = value(runs, "BM_IdleLoop", "passes_per_s")
    t.add("idle loop passes a second (in-process run_pass)", idle, "", budget_text="60 +- 1",
          ratio=abs(idle - 60.0) / 1.0 if idle is not None else None,
          note="ratio = distance from 60 / 1")
    sched = value(runs, "BM_IdleLoopScheduled", "passes_per_s")
    t.add("idle loop passes a second, pass kept to its own schedule", sched, "", budget_text="60 +- 1",
          ratio=abs(sched - 60.0) / 1.0 if sched is not None else None,
          note="the suggested fix; game s/s %s, snapshots/s %s" % (
              fmt(value(runs, "BM_IdleLoopScheduled", "game_s_per_s"), ""),
              fmt(value(runs, "BM_IdleLoopScheduled", "snapshots_per_s"), "")))
    for m in ("republic", "riverside"):
        t.add("set_map %s to first snapshot" % m,
              value(runs, "BM_ServerMapChange", m + "_to_first_snapshot_ms"), "ms",
              note="from the chat command; best of three")
    t.add("process start to first snapshot (republic)",
          value(runs, "BM_ServerMapChange", "start_to_first_snapshot_ms"), "ms",
          note="includes the interpreter start")
    join = value(runs, "BM_Join5000Blocks", "join_ms_worst")
    t.add("join on a map with 5,000 blocks, worst of 5", join, "ms", budget=100.0,
          note="mean %s; blocks message %s bytes" % (
              fmt(value(runs, "BM_Join5000Blocks", "join_ms_mean"), "ms"),
              fmt(value(runs, "BM_Join5000Blocks", "block_message_bytes"), "")))
    pass_budget = 1.5 * bullet_rays if bullet_rays else None
    pass_budget_text = "1.5 x raw step = " + fmt(pass_budget, "us") if pass_budget else "1.5 x raw step"
    t.add("loop pass's own work, 32 players (server benchmark)", value(runs, "BM_ServerPass", "cpu_time"), "us",
          budget=pass_budget, budget_text=pass_budget_text, note="world update and one snapshot")
    for arg, where in ((1, "on the block floor"), (0, "from the spawn points")):
        work = value(runs, "BM_PassWork31/%d" % arg, "cpu_time")
        t.add("loop pass's own work, 31 walking players, %s" % where, work, "us",
              budget=pass_budget, budget_text=pass_budget_text,
              note="scripts, world step, snapshot every other pass")

    # Core.
    t.add("WorldPacket encode, 32 players", value(runs, "BM_WorldPacketEncode32", "cpu_time"), "us",
          budget=3.0)
    t.add("WorldPacket decode, 32 players", value(runs, "BM_WorldPacketDecode32", "cpu_time"), "us")
    world = value(runs, "BM_WorldUpdate", "cpu_time")
    t.add("World::update 1/60 s, 32 characters, 2,000 blocks, default map props", world, "us",
          budget=1.5 * bullet_own if bullet_own else None,
          budget_text="1.5 x own raw step = " + fmt(1.5 * bullet_own, "us") if bullet_own else "1.5 x raw step",
          note="the floor with the same props, blocks and capsules")
    t.add("WorldPacket encode with one growth of the stream", value(runs, "BM_WorldPacketEncode32OneGrowth", "cpu_time"),
          "us", budget=3.0, note="same bytes; the fix suggested below")
    t.add("ModelShape of every data-set model", value(runs, "BM_ModelShapeDataSet", "cpu_time") / 1e3
          if find(runs, "BM_ModelShapeDataSet") else None, "ms",
          note="%s models" % fmt(value(runs, "BM_ModelShapeDataSet", "models"), ""))
    t.add("VoxelModel recording of every data-set model", value(runs, "BM_MeshRecordDataSet", "real_time") / 1e3
          if find(runs, "BM_MeshRecordDataSet") else None, "ms", note="drawing benchmark, Mesa")

    # Client.
    empty = value(runs, "BM_EmptyFrame800", "fps")
    fps = value(runs, "BM_MapAndBlocks800", "fps")
    frame = value(runs, "BM_MapAndBlocks800", "frame_ms")
    t.add("client empty frame 800x600", empty, "fps")
    t.add("client frame: default map + 2,000 blocks, frustum drawing", fps, "fps",
          note="ratio to the empty frame %s" % ("%.2f" % (fps / empty) if fps and empty else "n/a"))
    t.add("client frame time: default map + 2,000 blocks", frame, "ms", budget=16.0,
          note="Mesa llvmpipe, 2 threads, Xvfb")
    t.add("client start to first frame (window, map, 2,000 blocks)",
          value(runs, "BM_MapAndBlocks800", "startup_ms"), "ms",
          note="benchmark program: window, GL, map, blocks, first frame recording every display list")
    # The client program as a player starts it (bench_startup).
    t.add("client process start to first game frame after joining (default map)",
          value(runs, "BM_ClientStartToGameFrame", "startup_ms"), "ms",
          note="real client and server processes, median of 5 starts; worst %s; first drawn pixel %s" % (
              fmt(value(runs, "BM_ClientStartToGameFrame", "startup_ms_worst"), "ms"),
              fmt(value(runs, "BM_ClientStartToGameFrame", "first_drawn_ms"), "ms")))
    frame_figures(runs, t)
    return t


def frame_figures(runs, t):
    """The real game-scene frame (bench_frame) against its budgets and the
    floor drawn in the same run: in the shipped config's 4x multisampled
    window and in a window without multisampling."""
    where = "default map, 8 remote players, 2,000 blocks, 800x600"
    for tag, window in (("", "shipped config: 4x multisampled window"),
                        ("Samples0", "window without multisampling")):
        off = value(runs, "BM_GameFrame%s/graphics:0" % tag, "frame_ms")
        on = value(runs, "BM_GameFrame%s/graphics:1" % tag, "frame_ms")
        floor = value(runs, "BM_GameFloor" + tag, "frame_ms")
        world = value(runs, "BM_GameWorldPass" + tag, "frame_ms")
        t.add("game-scene frame (update + draw), AO off, %s; %s" % (where, window), off, "ms", budget=16.7,
              note="graphics = 0; Mesa llvmpipe, 2 threads, Xvfb")
        t.add("game-scene frame, AO off, against the floor; " + window, off, "ms",
              budget=1.3 * floor if floor else None,
              budget_text="1.3 x floor = " + fmt(1.3 * floor, "ms") if floor else "1.3 x floor",
              note="the frame adds the sky box, labels and heads-up display to the floor's geometry")
        t.add("game-scene frame (update + draw), AO on, %s; %s" % (where, window), on, "ms", budget=25.0,
              note="graphics = 1, the shipped default")
        t.add("floor: the same view's geometry from static buffers; " + window, floor, "ms",
              note="props and blocks merged into one buffer (faces between cells dropped, coplanar faces of "
              "one colour merged), no blending, near props first, same lights and fog; players as in the "
              "game. Pixels against the world pass: %s differ, %s by more than 3 steps, largest %s" % (
                  fmt(value(runs, "BM_GameFloor" + tag, "pixels_differing"), ""),
                  fmt(value(runs, "BM_GameFloor" + tag, "pixels_differing_over_3"), ""),
                  fmt(value(runs, "BM_GameFloor" + tag, "largest_difference"), "")))
        t.add("world pass alone (lights, fog, World::draw), same view; " + window, world, "ms",
              note="ratio to the floor %s" % ("%.2f" % (world / floor) if world and floor else "n/a"))
        t.add("ambient-occlusion pass alone (post_process); " + window,
              value(runs, "BM_OcclusionPass" + tag, "frame_ms"), "ms",
              note="depth copy and the full-window shader over the world pass's frame")


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        load = " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        load = "?"
    try:
        kib = int(open("/proc/meminfo").readline().split()[1])
        memory = "%.0f GiB" % (kib / 1048576)
    except (OSError, ValueError, IndexError):
        memory = "?"
    return "%s, %d cores, %s, %s; load average at the end of the run: %s" % (
        model or platform.machine(), os.cpu_count() or 0, memory, platform.platform(), load)


def raw_section(runs):
    lines = ["| benchmark | time | counters |", "|---|---|---|"]
    for name, run in runs.items():
        if "error_message" in run:
            lines.append("| %s | skipped | %s |" % (name, run["error_message"]))
            continue
        counters = ", ".join(
            "%s=%s" % (k, fmt(v, "")) for k, v in run.items()
            if isinstance(v, (int, float)) and k not in (
                "real_time", "cpu_time", "iterations", "repetitions", "repetition_index",
                "threads", "family_index", "per_family_instance_index"))
        label = (" (" + run["label"] + ")") if run.get("label") else ""
        lines.append("| %s%s | %.3g %s real, %.3g %s CPU | %s |" % (
            name, label, run["real_time"], run.get("time_unit", "ns"),
            run["cpu_time"], run.get("time_unit", "ns"), counters))
    return "\n".join(lines)


FINDINGS = "<!-- findings: kept by table.py across runs -->"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    runs = load(sys.argv[1])
    table = figures(runs)
    # The hand-written analysis below the marker survives every new run.
    kept = ""
    try:
        with open(sys.argv[2]) as f:
            old = f.read()
        if FINDINGS in old:
            kept = old[old.index(FINDINGS):]
    except OSError:
        pass
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    text = "\n".join([
        "# Performance",
        "",
        "Written by `bash scripts/bench.sh` (release build, `build-release/`).",
        "Measured %s on: %s." % (now, machine()),
        "",
        "Ratio = measured / budget (1.00 or less is within); budgets given as a",
        "multiple of the floor are computed from the floor figures of the same run.",
        "Figures without a budget are reported for reference.",
        "",
        table.markdown(),
        "",
        "## Every benchmark",
        "",
        raw_section(runs),
        "",
    ])
    if kept:
        text += "\n" + kept
    with open(sys.argv[2], "w") as f:
        f.write(text)
    print(table.markdown())
    return 0


if __name__ == "__main__":
    sys.exit(main())
