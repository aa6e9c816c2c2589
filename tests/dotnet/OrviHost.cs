// A .NET host of the generated declarations: the request buffer's fields,
// the status texts, and calls into the library.
using System;
using System.Text;
using Orvi;

static class OrviHost
{
    static int failed;

    static void Check(bool ok, string what)
    {
        Console.WriteLine("{0}: {1}", ok ? "ok" : "FAILED", what);
        if (!ok) ++failed;
    }

    static string Field(RequestBuffer b, int offset, int size)
    {
        return Encoding.ASCII.GetString(b.Raw, offset, size).Replace('\0', '.');
    }

    static bool Throws(Action set)
    {
        try { set(); }
        catch (ArgumentOutOfRangeException) { return true; }
        return false;
    }

    static int Main()
    {
        var b = new RequestBuffer(7, 12, "12;060313;r.txt", "127.0.0.1", 4001);
        Check(b.Raw.Length == 1049, "1049 bytes");
        Check(Field(b, 0, 6) == "007012", "port and station");
        Check(Field(b, RequestBuffer.TextOffset, 16) == "12;060313;r.txt.", "text");
        Check(Field(b, RequestBuffer.TcpPortOffset, 19) == "4001127.0.0.1;.....", "converter");
        Check(b.ComPort == 7 && b.Address == 12 && b.TcpPort == 4001 && b.Ip == "127.0.0.1" && b.Text == "12;060313;r.txt",
              "fields read back");
        b.SetConverter("192.168.100.200", 9999);
        Check(Field(b, RequestBuffer.TcpPortOffset, 19) == "9999192.168.100.200", "15-character address without ';'");

        byte[] before = (byte[])b.Raw.Clone();
        Check(Throws(() => b.SetComPort(0)) && Throws(() => b.SetComPort(256)) && Throws(() => b.SetAddress(256)) &&
                  Throws(() => b.SetText(new string('x', 1024))) && Throws(() => b.SetConverter("127.0.0.1", 10000)) &&
                  Throws(() => b.SetConverter("192.168.100.2001", 80)),
              "out-of-range values refused");
        Check(Convert.ToBase64String(before) == Convert.ToBase64String(b.Raw), "refused values change nothing");

        Check(Status.Name(Status.Success) == "success" && Status.Name(203) == "records collected" &&
                  Status.Name(42) == "device code" && Status.IsSuccess(203) && !Status.IsSuccess(Status.CommFailure) &&
                  Status.RecordsDelivered(203) == 3,
              "status texts");

        var v = new RequestBuffer(1, 1);
        short s = Native.GetDllVer(v.Raw, DeviceType.Type2000);
        Check(s == Status.Success && v.Text == "QM000A00 - QM100A01\n", "GetDllVer: " + s + " " + v.Text.Trim());
        s = Native.SearchCard(new RequestBuffer(1, 1).Raw, DeviceType.Type2000);
        Check(s == Status.UnknownType, "SearchCard on type 2000: " + s + " (" + Status.Name(s) + ")");

        Console.WriteLine(failed == 0 ? "dotnet host: ok" : "dotnet host: " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
