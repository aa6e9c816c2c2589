#!/usr/bin/env python3
"""The orvi command-line host as a user meets it: help, version, errors,
the simulators' switches, a call against a simulator, the demo's progress.

    tests/cli_test.py build/orvi
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ORVI = None


def run(*args, timeout=60):
    return subprocess.run([ORVI, *args], capture_output=True, text=True, timeout=timeout)


class Help(unittest.TestCase):
    def commands(self):
        out = run("--help").stdout
        section = out.split("commands:\n", 1)[1].split("\n\n", 1)[0]
        return [line.split()[0] for line in section.splitlines() if line.strip()]

    def test_top_level(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("usage: orvi", r.stdout)
        self.assertEqual(r.stderr, "")
        bare = run()
        self.assertEqual(bare.returncode, 2)
        self.assertIn("usage: orvi", bare.stderr)

    def test_every_command_answers_help_on_stdout(self):
        commands = self.commands()
        self.assertEqual(set(commands), {"call", "sim", "demo", "console", "exports", "status", "probe"})
        for c in commands:
            for flag in ("--help", "-h"):
                with self.subTest(command=c, flag=flag):
                    r = run(c, flag)
                    self.assertEqual(r.returncode, 0)
                    self.assertTrue(r.stdout.startswith("usage: orvi %s" % c), r.stdout)
                    self.assertIn("--help", r.stdout)
                    self.assertEqual(r.stderr, "")
            self.assertEqual(run("help", c).stdout, run(c, "--help").stdout)

    def test_version(self):
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^orvi \d+\.\d+\.\d+ \(library label QM000A00\)\n$")


class Errors(unittest.TestCase):
    def test_usage_errors_exit_2_on_stderr(self):
        cases = [
            ("call", "--bogus"),
            ("call", "SearchCtrl", "--type"),
            ("call", "NoSuchExport", "--type", "2000"),
            ("call", "SearchCtrl", "--type", "2000", "--com", "x"),
            ("sim", "--type", "2000"),
            ("sim", "--type", "2000", "--tcp", "127.0.0.1:0", "--opt", "bad-checksum=1"),
            ("sim", "--type", "2600", "--tcp", "10.0.0.1:4001"),
            ("demo", "--type", "2600", "--pty"),
            ("demo", "--records", "-1"),
            ("exports", "--type", "x"),
            ("probe",),
            ("probe", "--com", "3", "--map", "3=/dev/null,turbo"),
            ("probe", "--com", "3", "--map", "3=/dev/null,rs485=sideways"),
            ("probe", "--com", "3", "--type", "2201"),
            ("nosuchcommand",),
        ]
        for args in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertNotEqual(r.stderr, "")


class Simulators(unittest.TestCase):
    def test_each_simulator_lists_the_shared_switches(self):
        out = run("sim", "--help").stdout
        types = re.search(r"simulated device types: (.*)", out).group(1).split(", ")
        self.assertIn("2000", types)
        self.assertIn("2600", types)
        for t in types:
            with self.subTest(type=t):
                r = run("sim", "--type", t, "--help")
                self.assertEqual(r.returncode, 0)
                self.assertIn("settings and switches of the type-%s simulator" % t, r.stdout)
                if t in ("2000", "2600"):
                    for name in ("silent=1", "drop-reply=N", "bad-check=N", "partial=N", "refuse=CODE",
                                 "wrong-station=1", "stall-after=N"):
                        self.assertIn(name, r.stdout)

    def test_call_against_a_simulator(self):
        sim = subprocess.Popen([ORVI, "sim", "--type", "2000", "--tcp", "127.0.0.1:0", "--seconds", "60",
                                "--opt", "refuse=1"], stdout=subprocess.PIPE, text=True)
        try:
            port = re.search(r"127\.0\.0\.1:(\d+)", sim.stdout.readline()).group(1)
            base = ["--type", "2000", "--com", "1", "--addr", "1", "--ip", "127.0.0.1", "--tcp-port", port]
            found = run("call", "SearchCtrl", *base)
            self.assertEqual(found.returncode, 0, found.stdout + found.stderr)
            self.assertTrue(found.stdout.startswith("status 105 (success)\n99"), found.stdout)
            refused = run("call", "SetCtrlDatetime", *base, "--text", "26121109301505")
            self.assertEqual(refused.returncode, 1)
            self.assertTrue(refused.stdout.startswith("status 108"), refused.stdout)
            # --trace: the exchange byte by byte on stderr.
            traced = run("call", "SearchCtrl", *base, "--trace")
            self.assertIn("#1 SearchCtrl type 2000 port 001 station 001\n", traced.stderr)
            self.assertRegex(traced.stderr, r"ms -> 01 F0 00 00 00 00 00 00 00 00 00 00 00 00 00 F2\n")
            self.assertRegex(traced.stderr, r"ms <- 99 01 (00 ){13}9A\n")
            self.assertIn("end status 105 (success)", traced.stderr)
        finally:
            sim.terminate()
            sim.wait(timeout=10)

    def test_probe_explains_an_echoing_line(self):
        sim = subprocess.Popen([ORVI, "sim", "--type", "2201", "--pty", "--echo", "--seconds", "60",
                                "--opt", "stations=5"], stdout=subprocess.PIPE, text=True)
        try:
            path = re.search(r"(/dev/pts/\d+)", sim.stdout.readline()).group(1)
            search = ["--com", "9", "--type", "2201", "--addr", "5"]
            bare = run("probe", *search, "--map", "9=" + path)
            self.assertEqual(bare.returncode, 1)
            self.assertIn("mark/space parity:  not observable", bare.stdout)
            self.assertRegex(bare.stdout, r"echo detected: .* add ,echo")
            dropped = run("probe", *search, "--map", "9=%s,echo,emulate-parity" % path)
            self.assertEqual(dropped.returncode, 0, dropped.stdout)
            self.assertIn("-> 05  mark (emulated)", dropped.stdout)
            self.assertIn("station 5 answered", dropped.stdout)
            refused = run("probe", "--com", "9", "--map", "9=%s,rs485" % path)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("rs485 refused: TIOCSRS485", refused.stdout)
        finally:
            sim.terminate()
            sim.wait(timeout=10)

    def test_call_without_a_device(self):
        r = run("call", "GetDllVer", "--type", "2100")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, "status 105 (success)\nQM000A00 - QM110A03\n")


class Demo(unittest.TestCase):
    def test_collection_shows_its_progress(self):
        with tempfile.TemporaryDirectory() as d:
            f = os.path.join(d, "records.txt")
            r = run("demo", "--records", "1500", "--reply-delay-ms", "1", "--stations", "1", "--file", f,
                    timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            progress = re.findall(r"collecting: (\d+) of 1500 records", r.stderr)
            self.assertTrue(progress, r.stderr)
            self.assertEqual([int(n) for n in progress], sorted(int(n) for n in progress))
            self.assertIn("Collected 1500 records", r.stdout)


if __name__ == "__main__":
    ORVI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
