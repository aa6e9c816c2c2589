"""The Python module over libOrvi.so: buffer fields, status texts against
`orvi status`, calls into the library and against the simulator on loopback.

Environment: ORVI_LIBRARY (libOrvi.so), ORVI_TOOL (the orvi tool), PYTHONPATH
holding the generated orvi.py."""

import ctypes
import os
import re
import subprocess
import tempfile
import unittest

import orvi

TOOL = os.environ["ORVI_TOOL"]


class Buffer(unittest.TestCase):
    def test_fields_land_where_the_library_reads_them(self):
        b = orvi.RequestBuffer(com=7, address=12, text="12;060313;r.txt", ip="127.0.0.1", tcp_port=4001)
        raw = bytes(b)
        self.assertEqual(len(raw), orvi.BUFFER_SIZE)
        self.assertEqual(raw[0:6], b"007012")
        self.assertEqual(raw[6:22], b"12;060313;r.txt\0")
        self.assertEqual(raw[1030:1034], b"4001")
        self.assertEqual(raw[1034:1049], b"127.0.0.1;\0\0\0\0\0")
        self.assertEqual((b.com_port, b.address, b.tcp_port, b.ip, b.text), (7, 12, 4001, "127.0.0.1", "12;060313;r.txt"))

        b.set_converter("192.168.100.200", 9999)  # 15 characters: no ';'
        self.assertEqual(bytes(b)[1030:1049], b"9999192.168.100.200")
        b.set_converter(None, None)
        self.assertEqual(bytes(b)[1030:1049], b"\0" * 19)
        b.set_text("ab")
        self.assertEqual(bytes(b)[6:6 + 1024], b"ab" + b"\0" * 1022)
        b.set_text(b"x" * 1023)
        self.assertEqual(b.text_bytes, b"x" * 1023)

    def test_values_outside_a_field_are_refused_and_change_nothing(self):
        b = orvi.RequestBuffer(com=1, address=1, text="keep", ip="10.0.0.1", tcp_port=80)
        before = bytes(b)
        for what, set_field in [
            ("com 0", lambda: b.set_com_port(0)),
            ("com 256", lambda: b.set_com_port(256)),
            ("address -1", lambda: b.set_address(-1)),
            ("address 256", lambda: b.set_address(256)),
            ("text of 1024", lambda: b.set_text("x" * 1024)),
            ("text with NUL", lambda: b.set_text(b"a\0b")),
            ("ip of 16", lambda: b.set_converter("192.168.100.2001", 80)),
            ("port 0", lambda: b.set_converter("127.0.0.1", 0)),
            ("port 10000", lambda: b.set_converter("127.0.0.1", 10000)),
        ]:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    set_field()
                self.assertEqual(bytes(b), before)

    def test_reading_a_field_without_nul_stops_at_its_end(self):
        b = orvi.RequestBuffer()
        ctypes.memset(b.raw, ord("7"), orvi.BUFFER_SIZE)
        self.assertEqual(len(b.text_bytes), orvi.TEXT_SIZE)
        self.assertEqual(b.ip, "7" * 15)
        self.assertEqual(b.com_port, 777)


class Status(unittest.TestCase):
    def test_texts_are_those_of_the_library(self):
        out = subprocess.run([TOOL, "status"], check=True, capture_output=True, text=True).stdout
        rows = [re.match(r"^\s*(\d+)  (.{26}) (.*)$", line) for line in out.splitlines()]
        rows = [r for r in rows if r]
        self.assertGreater(len(rows), 10)
        for r in rows:
            code = int(r.group(1))
            self.assertEqual(orvi.status_name(code), r.group(2).rstrip(), code)
            self.assertEqual(orvi.status_meaning(code), r.group(3), code)
        self.assertEqual(set(orvi.STATUS), {int(r.group(1)) for r in rows})

    def test_success_and_records(self):
        self.assertTrue(orvi.is_success(105))
        self.assertTrue(orvi.is_success(203))
        self.assertFalse(orvi.is_success(100))
        self.assertEqual(orvi.records_delivered(203), 3)
        self.assertEqual(orvi.records_delivered(105), 0)
        self.assertEqual(orvi.status_name(203), "records collected")
        self.assertEqual(orvi.status_name(42), "device code")


class Library(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = orvi.Library()

    def test_version_and_an_export_the_type_does_not_serve(self):
        b = orvi.RequestBuffer(com=1, address=1)
        self.assertEqual(self.lib.GetDllVer(b, 2000), 105)
        self.assertEqual(b.text, "QM000A00 - QM100A01\n")
        status, _ = self.lib.call("SearchCard", 2000, com=1, address=1)
        self.assertEqual(status, 101)
        self.assertEqual(self.lib.set_com_path(0, "/dev/null"), 104)

    def test_every_export_of_the_table_resolves(self):
        for name in orvi.EXPORTS:
            self.assertTrue(callable(getattr(self.lib, name)), name)
        with self.assertRaises(AttributeError):
            self.lib.NoSuchExport

    def test_only_a_full_size_buffer_is_handed_over(self):
        for wrong in (b"\0" * orvi.BUFFER_SIZE, ctypes.create_string_buffer(100), bytearray(orvi.BUFFER_SIZE)):
            with self.assertRaises(ValueError):
                self.lib.GetDllVer(wrong, 2000)
        self.assertEqual(self.lib.GetDllVer(ctypes.create_string_buffer(orvi.BUFFER_SIZE), 2000), 105)


class Simulator(unittest.TestCase):
    RECORDS = 3

    @classmethod
    def setUpClass(cls):
        cls.lib = orvi.Library()
        cls.sim = subprocess.Popen(
            [TOOL, "sim", "--type", "2000", "--tcp", "127.0.0.1:0", "--opt", "records=%d" % cls.RECORDS,
             "--seconds", "110"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = cls.sim.stdout.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)", line)
        if not m:
            cls.sim.kill()
            raise RuntimeError("simulator did not start: " + line)
        cls.port = int(m.group(1))

    @classmethod
    def tearDownClass(cls):
        cls.sim.terminate()
        cls.sim.wait(30)
        cls.sim.stdout.close()

    def buffer(self, text=""):
        return orvi.RequestBuffer(com=1, address=1, text=text, ip="127.0.0.1", tcp_port=self.port)

    def test_search_and_collect(self):
        b = self.buffer()
        status = self.lib.SearchCtrl(b, 2000)
        self.assertEqual(status, 105, orvi.status_name(status))
        self.assertRegex(b.text, r"^9901[0-9A-F]{28}$")

        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "records.txt")
            b = self.buffer("12;060313;" + path)
            status = self.lib.Collect(b, 2000)
            self.assertEqual(orvi.records_delivered(status), self.RECORDS, status)
            self.assertEqual(b.text, path)
            with open(path) as f:
                self.assertEqual(len(f.read().splitlines()), self.RECORDS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
