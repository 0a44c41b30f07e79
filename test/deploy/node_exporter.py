#!/usr/bin/python3
"""vornex-cli --prom read by a real node exporter (Debian's prometheus-node-exporter) on
127.0.0.1 with its textfile collector on a folder of this test's own: scraped over HTTP while
a burn runs and after it, the figures must be the run's.

Usage: test/deploy/node_exporter.py VORNEX_CLI"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SAMPLE = re.compile(r'^([a-z_]+)(\{[^}]*\})? (\S+)$')


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scrape(port):
    """Every sample of /metrics as {'name{labels}': value}."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as response:
        text = response.read().decode()
    samples = {}
    for line in text.splitlines():
        match = SAMPLE.match(line)
        if match:
            samples[match.group(1) + (match.group(2) or "")] = float(match.group(3))
    return samples


def start_exporter(textfiles, log):
    """The exporter and its port; a port taken meanwhile by someone else gets another try."""
    for _ in range(5):
        port = free_port()
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{port}",
             "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={textfiles}"],
            stdout=log, stderr=log)
        for _ in range(100):
            if exporter.poll() is not None:
                break
            try:
                scrape(port)
                return exporter, port
            except OSError:
                time.sleep(0.1)
        exporter.kill()
        exporter.wait()
    sys.exit("node-exporter: the exporter did not start, see its log above")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    cli = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="vornex-node-exporter-") as folder:
        textfiles = os.path.join(folder, "textfile")
        os.mkdir(textfiles)
        log = open(os.path.join(folder, "exporter.log"), "w+")
        exporter, port = start_exporter(textfiles, log)
        burn = None
        try:
            json_file = os.path.join(folder, "burn.json")
            burn = subprocess.Popen([cli, "--cpus", "all", "--workload", "fibonacci", "--n", "22", "--duration", "8s",
                                     "--json", json_file, "--prom", os.path.join(textfiles, "vornex.prom")],
                                    stdout=subprocess.DEVNULL)
            # The first file is written before any iteration: a running state with
            # iterations comes from a rewrite during the run.
            running = None
            while burn.poll() is None and running is None:
                samples = scrape(port)
                counts = [v for k, v in samples.items() if k.startswith("vornex_cpu_iterations_total{")]
                if samples.get('vornex_verdict{verdict="RUNNING"}') == 1 and counts and min(counts) > 0:
                    running = samples
                time.sleep(0.25)
            check(running is not None, "no scrape during the run showed it running with iterations done")
            check(burn.wait(timeout=60) == 0, f"vornex-cli exited with {burn.returncode}")

            after = scrape(port)
            result = json.load(open(json_file))
            check(after.get("node_textfile_scrape_error") == 0, "the textfile collector reported an error")
            check(after.get(f'vornex_verdict{{verdict="{result["verdict"]}"}}') == 1,
                  f"the verdict gauge does not say {result['verdict']}")
            check(sum(v for k, v in after.items() if k.startswith("vornex_verdict{")) == 1,
                  "more than one verdict state is 1")
            for cpu in result["cpus"]:
                labels = f'{{cpu="{cpu["cpu"]}"}}'
                check(after[f"vornex_cpu_iterations_total{labels}"] == cpu["iterations"],
                      f"CPU {cpu['cpu']}: iterations differ from the JSON")
                check(after[f"vornex_cpu_iterations_total{labels}"] > running[f"vornex_cpu_iterations_total{labels}"],
                      f"CPU {cpu['cpu']}: no iterations after the scrape during the run")
                check(after[f"vornex_cpu_errors_total{labels}"] == cpu["error_count"],
                      f"CPU {cpu['cpu']}: errors differ from the JSON")
                check(after[f"vornex_cpu_median_iteration_seconds{labels}"] == cpu["statistics"]["median_s"],
                      f"CPU {cpu['cpu']}: median differs from the JSON")
                check(after[f"vornex_cpu_last_iteration_seconds{labels}"] == cpu["times_s"][-1],
                      f"CPU {cpu['cpu']}: last time differs from the JSON")
            print(f"node-exporter: scraped 127.0.0.1:{port} during and after the run:",
                  f"verdict {result['verdict']},",
                  ", ".join(f"CPU {c['cpu']} {c['iterations']} iterations" for c in result["cpus"]))
        except (AssertionError, KeyError) as failure:
            log.seek(0)
            sys.stderr.write(log.read())
            sys.exit(f"node-exporter: {failure!r}")
        finally:
            if burn and burn.poll() is None:
                burn.kill()
                burn.wait()
            exporter.terminate()
            exporter.wait(timeout=10)


if __name__ == "__main__":
    main()
