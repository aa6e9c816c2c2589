"""The console's JSON API against `orvi console` and its simulators on
loopback: answers, refusals with a clear 4xx, the token, the audit log.

    console_api_test.py <orvi tool>
"""
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ORVI_TOOL", "orvi"))


class Console:
    """`orvi console` on a free loopback port."""

    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory()
        self.audit = os.path.join(self.dir.name, "audit.log")
        self.proc = subprocess.Popen([TOOL, "console", "--listen", "127.0.0.1:0", "--audit", self.audit, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir.name)
        line = self.proc.stdout.readline()
        if "http://127.0.0.1:" not in line:
            self.proc.kill()
            raise RuntimeError("orvi console did not start: " + line + self.proc.stderr.read())
        self.port = int(line.split("127.0.0.1:")[1].split("/")[0])
        self.headers = {}

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.dir.cleanup()

    def request(self, method, path, body=None, headers=None, raw=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        h = dict(self.headers)
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
        if data is not None:
            h.setdefault("Content-Type", "application/json")
        h.update(headers or {})
        conn.request(method, path, body=data, headers=h)
        res = conn.getresponse()
        content = res.read()
        conn.close()
        try:
            parsed = json.loads(content)
        except ValueError:
            parsed = content
        return res.status, parsed

    def post(self, path, body, **kw):
        return self.request("POST", path, body, **kw)

    def wait_job(self, job, lines=False):
        for _ in range(600):
            status, state = self.request("GET", "/api/jobs/%d%s" % (job, "?lines=1" if lines else ""))
            assert status == 200, state
            if not state["running"]:
                return state
            time.sleep(0.1)
        raise AssertionError("job %d did not end" % job)


def record_line(frame_hex, field_a):
    """A type-2000 record reply as its record-file line: 91, bytes 1..7 as
    two decimal digits each (the first two digits of a larger value), field A."""
    frame = bytes.fromhex(frame_hex)
    return "91" + "".join(str(b)[:2].zfill(2) for b in frame[1:8]) + field_a


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.console = Console()
        status, sim = cls.console.post("/api/sims", {"type": 2000, "options": {"stations": "1,2,3", "records": 12}})
        assert status == 200, sim
        cls.sim = sim
        cls.target = {"type": 2000, "ip": "127.0.0.1", "tcpPort": sim["tcpPort"], "station": 1}

    @classmethod
    def tearDownClass(cls):
        cls.console.close()

    def call(self, **fields):
        body = dict(self.target)
        body.update(fields)
        return self.console.post("/api/call", body)

    def test_a_call_answers_status_meaning_text_and_annotated_trace(self):
        status, r = self.call(export="SearchCtrl")
        self.assertEqual(status, 200, r)
        self.assertEqual((r["status"], r["name"], r["success"]), (105, "success", True))
        self.assertEqual(r["meaning"], "the operation completed")
        self.assertEqual(len(r["text"]), 32)
        frames = [row for row in r["trace"] if row["direction"] == "->" and len(row["bytes"]) == 16]
        self.assertEqual(len(frames), 1)
        self.assertEqual(frames[0]["bytes"][:2], [1, 0xF0])
        self.assertEqual([f["label"] for f in frames[0]["fields"]], ["station", "command", "check byte (sum)"])
        self.assertTrue(any(row["note"].startswith("route converter 127.0.0.1:%d" % self.sim["tcpPort"])
                            for row in r["trace"]))

    def test_a_failing_call_still_carries_its_trace(self):
        status, r = self.call(export="SearchCtrl", station=9)
        self.assertEqual(status, 200, r)
        self.assertEqual(r["status"], 100)
        self.assertFalse(r["success"])
        notes = " ".join(row["note"] for row in r["trace"])
        self.assertIn("no reply", notes)
        self.assertIn("end status 100", notes)

    def test_bad_requests_get_a_clear_4xx_and_the_console_keeps_serving(self):
        big = json.dumps(dict(self.target, export="SearchCtrl", text="x" * 70000)).encode()
        cases = [
            ("not JSON", dict(raw=b"{type: 2000"), 400, "not JSON"),
            ("JSON but not an object", dict(raw=b"[2000]"), 400, "object"),
            ("no export", dict(body=dict(self.target)), 400, "export is required"),
            ("unknown export", dict(body=dict(self.target, export="OpenTheDoor")), 404, "no export"),
            ("Beep is not offered", dict(body=dict(self.target, export="Beep")), 404, "no export"),
            ("type without the export", dict(body=dict(self.target, export="SearchCard")), 422, "does not serve"),
            ("type answering 102", dict(body=dict(self.target, export="SetMasterCard")), 422, "does not serve"),
            ("unknown type", dict(body=dict(self.target, type=1234, export="SearchCtrl")), 400, "not a device type"),
            ("type as text", dict(body=dict(self.target, type="twenty", export="SearchCtrl")), 400, "type"),
            ("station 256", dict(body=dict(self.target, station=256, export="SearchCtrl")), 400, "station"),
            ("station -1", dict(body=dict(self.target, station=-1, export="SearchCtrl")), 400, "station"),
            ("text of 1024 bytes", dict(body=dict(self.target, export="SearchCtrl", text="1" * 1024)), 400, "text"),
            ("text with NUL", dict(body=dict(self.target, export="SearchCtrl", text="a\0b")), 400, "NUL"),
            ("text not a string", dict(body=dict(self.target, export="SearchCtrl", text=[1])), 400, "text"),
            ("address of 16", dict(body=dict(self.target, export="SearchCtrl", ip="192.168.100.2001")), 400, "ip"),
            ("TCP port 10000", dict(body=dict(self.target, export="SearchCtrl", tcpPort=10000)), 400, "tcpPort"),
            ("converter without port", dict(body={"type": 2000, "ip": "127.0.0.1", "export": "SearchCtrl"}),
             400, "tcpPort"),
            ("serial port 256", dict(body={"type": 2000, "com": 256, "export": "SearchCtrl"}), 400, "com"),
            ("body over 64 KiB", dict(raw=big), 413, "too large"),
            ("not application/json", dict(raw=b"{}", headers={"Content-Type": "text/plain"}), 415, "json"),
        ]
        for what, kw, code, message in cases:
            with self.subTest(what):
                status, r = self.console.request("POST", "/api/call", **kw)
                self.assertEqual(status, code, r)
                self.assertIn(message.lower(), r["error"].lower())
        status, _ = self.console.request("GET", "/api/info")
        self.assertEqual(status, 200)

    def test_other_endpoints_refuse_bad_input(self):
        cases = [
            ("POST", "/api/readout", dict(self.target, export="Collect", text="7;000000;r.txt"), 400, "{file}"),
            ("POST", "/api/readout", dict(self.target, export="Collect", text="7;000000;{file}" + "x" * 990),
             400, "too long"),
            ("POST", "/api/scan", dict(self.target, **{"from": 5, "to": 2}), 400, "to"),
            ("POST", "/api/scan", dict(self.target, type=401), 422, "SearchCtrl"),
            ("POST", "/api/clock", dict(self.target, stations=[]), 400, "stations"),
            ("POST", "/api/clock", dict(self.target, stations=[1, 300]), 400, "stations"),
            ("POST", "/api/sims", {"type": 2000, "options": {"no-such-switch": "1"}}, 400, "no setting"),
            ("POST", "/api/sims", {"type": 2000, "options": "records=3"}, 400, "options"),
            ("POST", "/api/sims/999/stop", {}, 404, "no simulator"),
            ("GET", "/api/jobs/999", None, 404, "no job"),
            ("GET", "/api/jobs/999/file", None, 404, "no job"),
            ("GET", "/api/exports?type=7", None, 400, "not a device type"),
            ("GET", "/api/nothing-here", None, 404, "no such"),
        ]
        for method, path, body, code, message in cases:
            with self.subTest(method + " " + path):
                status, r = self.console.request(method, path, body)
                self.assertEqual(status, code, r)
                self.assertIn(message.lower(), r["error"].lower())

    def test_state_changes_need_post_from_the_same_origin_and_host(self):
        body = dict(self.target, export="SearchCtrl")
        origin = "http://127.0.0.1:%d" % self.console.port
        status, r = self.console.post("/api/call", body, headers={"Origin": origin})
        self.assertEqual(status, 200, r)
        for what, headers in [("another origin", {"Origin": "http://evil.example"}),
                              ("a cross-site fetch", {"Sec-Fetch-Site": "cross-site"}),
                              ("another host name (rebinding)", {"Host": "evil.example:%d" % self.console.port})]:
            with self.subTest(what):
                status, r = self.console.post("/api/call", body, headers=headers)
                self.assertEqual(status, 403, r)
        status, r = self.console.request("PUT", "/api/call", body)
        self.assertEqual(status, 405, r)

    def test_scan_clock_and_readout_jobs(self):
        status, started = self.console.post("/api/scan", dict(self.target, **{"from": 1, "to": 5}))
        self.assertEqual(status, 200, started)
        done = self.console.wait_job(started["job"])
        self.assertEqual((done["done"], done["total"]), (5, 5))
        self.assertEqual([row["station"] for row in done["rows"]], [1, 2, 3])

        status, started = self.console.post("/api/clock", dict(self.target, stations=[1, 2, 3]))
        self.assertEqual(status, 200, started)
        done = self.console.wait_job(started["job"])
        self.assertEqual([(row["station"], row["status"]) for row in done["rows"]], [(1, 105), (2, 105), (3, 105)])
        self.assertTrue(all(len(row["clock"]) == 14 for row in done["rows"]))

        status, started = self.console.post("/api/readout", dict(self.target, station=2, export="Collect",
                                                                 text="7;000000;{file}"))
        self.assertEqual(status, 200, started)
        done = self.console.wait_job(started["job"], lines=True)
        self.assertEqual(done["result"]["status"], 212)
        self.assertEqual(done["records"], 12)
        status, records = self.console.request("GET", "/api/sims/%d/records" % self.sim["id"])
        self.assertEqual(status, 200)
        self.assertEqual(done["lines"], [record_line(f, "7") for f in records["2"]])
        status, content = self.console.request("GET", "/api/jobs/%d/file" % started["job"])
        self.assertEqual(status, 200)
        self.assertEqual(content.decode(), "".join(line + "\n" for line in done["lines"]))

    def test_every_operation_is_in_the_audit_log(self):
        self.call(export="SearchCtrl", station=3)
        status, audit = self.console.request("GET", "/api/audit")
        self.assertEqual(status, 200)
        with open(self.console.audit) as f:
            lines = f.read().splitlines()
        self.assertEqual(audit["lines"][-len(lines[-200:]):], lines[-200:])
        fields = lines[-1].split("\t")
        self.assertRegex(fields[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(fields[1:], ["SearchCtrl", "type 2000", "converter 127.0.0.1:%d" % self.sim["tcpPort"],
                                      "station 3", "status 105"])
        self.assertTrue(any(line.endswith("\tsimulator started\ttype 2000\tconverter 127.0.0.1:%d\t-\t-"
                                          % self.sim["tcpPort"]) for line in lines), lines)


class Serial(unittest.TestCase):
    def test_a_simulator_on_a_pseudo_terminal_through_the_port_map(self):
        console = Console()
        try:
            status, sim = console.post("/api/sims", {"type": 2000, "pty": True, "options": {"records": 4}})
            self.assertEqual(status, 200, sim)
            self.assertTrue(sim["pty"].startswith("/dev/"), sim)
            serial = {"type": 2000, "com": 7, "map": sim["pty"], "baud": "9600", "station": 1}
            status, r = console.post("/api/call", dict(serial, export="SearchCtrl"))
            self.assertEqual((status, r["status"]), (200, 105), r)
            self.assertTrue(any(row["note"] == "route serial port 7" for row in r["trace"]), r["trace"])
            frame = [row for row in r["trace"] if row["direction"] == "->"][0]
            self.assertEqual((frame["bytes"][:2], frame["parity"]), ([1, 0xF0], "space"))
            # A collection on the serial port runs on the library's worker.
            status, started = console.post("/api/readout", dict(serial, export="Collect", text="3;000000;{file}"))
            self.assertEqual(status, 200, started)
            done = console.wait_job(started["job"], lines=True)
            self.assertEqual((done["result"]["status"], done["records"]), (204, 4))
            status, r = console.post("/api/call", dict(serial, export="CloseComm"))
            self.assertEqual((status, r["status"]), (200, 105), r)
            with open(console.audit) as f:
                ops = [line.split("\t")[1:3] + line.split("\t")[3:4] for line in f.read().splitlines()]
            route = "serial port 7"
            self.assertEqual([op for op in ops if op[2] == route],
                             [["OpenComm", "type 2000", route], ["SearchCtrl", "type 2000", route],
                              ["Collect", "type 2000", route], ["CloseComm", "type 2000", route]])
            self.assertEqual(console.post("/api/sims/%d/stop" % sim["id"], {})[0], 200)
        finally:
            console.close()


class Annotation(unittest.TestCase):
    """The trace of each line's search, from its simulator, with the bytes
    labelled by the line's frame layout."""

    def test_frames_are_labelled_by_their_line(self):
        cases = [
            # type, export, text, labels of the command frame, label of the station byte sent alone
            (2600, "SetCtrlDatetime", "26121109301505", ["station", "length", "command", "check byte (xor)"],
             "station (selection)"),
            (2201, "SearchCtrl", "", ["station", "family letter", "length", "command", "check byte (xor)"], None),
            (618, "SearchCtrl", "", ["station", "line marker 12", "length", "command", "check byte (xor)"], None),
            (5400, "SearchCtrl", "", ["station", "line marker 0B", "length", "command", "check byte (xor)"], None),
        ]
        console = Console()
        try:
            for type_, export, text, labels, selection in cases:
                with self.subTest(type=type_):
                    status, sim = console.post("/api/sims", {"type": type_})
                    self.assertEqual(status, 200, sim)
                    status, r = console.post("/api/call", {"type": type_, "ip": "127.0.0.1", "tcpPort": sim["tcpPort"],
                                                           "station": 1, "export": export, "text": text})
                    self.assertEqual(status, 200, r)
                    self.assertTrue(r["success"], r)
                    out = [row for row in r["trace"] if row["direction"] == "->"]
                    framed = [row for row in out if len(row["fields"]) > 1]
                    self.assertTrue(framed, out)
                    self.assertEqual([f["label"] for f in framed[0]["fields"]], labels)
                    check = framed[0]["fields"][-1]
                    self.assertEqual(check["at"], len(framed[0]["bytes"]) - 1)
                    if selection:
                        self.assertTrue(any(row["fields"] and row["fields"][0]["label"] == selection for row in out),
                                        out)
        finally:
            console.close()


class Exports(unittest.TestCase):
    def test_the_exports_of_a_type_carry_the_reference(self):
        console = Console()
        try:
            status, r = console.request("GET", "/api/exports?type=2000")
            self.assertEqual(status, 200)
            names = [e["name"] for e in r["exports"]]
            self.assertIn("SetCtrlDatetime", names)
            self.assertNotIn("SearchCard", names)      # type 2000 does not serve it
            self.assertNotIn("SetMasterCard", names)   # answers 102 on type 2000
            by_name = {e["name"]: e for e in r["exports"]}
            self.assertIn("clock", by_name["SetCtrlDatetime"]["doc"])
            self.assertEqual(by_name["Collect"]["readout"], "7;000000;{file}")
        finally:
            console.close()


class Token(unittest.TestCase):
    def test_a_token_is_required_on_every_request(self):
        token = "t0ken-for-the-console-test"
        console = Console("--token", token)
        try:
            for path in ["/", "/app.js", "/api/info"]:
                with self.subTest(path):
                    self.assertEqual(console.request("GET", path)[0], 401)
                    self.assertEqual(console.request("GET", path, headers={"X-Orvi-Token": "wrong" * 6})[0], 401)
                    self.assertEqual(console.request("GET", path, headers={"X-Orvi-Token": token})[0], 200)
            status, page = console.request("GET", "/?token=" + token)
            self.assertEqual(status, 200)
            self.assertIn(("/app.js?token=" + token).encode(), page)
        finally:
            console.close()

    def test_beyond_loopback_only_with_a_token(self):
        for args, message in [(["--listen", "0.0.0.0:0"], "not a loopback address"),
                              (["--listen", "0.0.0.0:0", "--token", "short"], "at least 16"),
                              (["--listen", "nonsense"], "ADDRESS:PORT")]:
            with self.subTest(" ".join(args)):
                r = subprocess.run([TOOL, "console", *args], capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
