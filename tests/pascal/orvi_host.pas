{ A Pascal host of the generated unit: the request buffer's fields, the
  status texts, and calls into libOrvi.so against a simulated type-2000
  controller bus behind a converter on loopback (stations 1 and 2, five
  records each): search, set the clock, collect.

    orvi_host <simulator TCP port> <record file> }
program orvi_host;

{$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}

uses
  SysUtils, Orvi;

var
  Failed: Integer = 0;

procedure Check(Ok: Boolean; const What: AnsiString);
begin
  if Ok then WriteLn('ok: ', What) else WriteLn('FAILED: ', What);
  if not Ok then Inc(Failed);
end;

function Field(const B: TOrviBuffer; Offset, Size: Integer): AnsiString;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to Size - 1 do
    if B.Raw[Offset + I] = #0 then Result := Result + '.' else Result := Result + B.Raw[Offset + I];
end;

function SameBytes(const A, B: TOrviBuffer): Boolean;
begin
  Result := CompareMem(@A.Raw[0], @B.Raw[0], ORVI_BUFFER_SIZE);
end;

function CountLines(const Path: AnsiString; out Lines: Integer): Boolean;
var
  F: TextFile;
  Line: AnsiString;
begin
  Lines := 0;
  Result := FileExists(Path);
  if not Result then Exit;
  AssignFile(F, Path);
  Reset(F);
  while not Eof(F) do
  begin
    ReadLn(F, Line);
    { 91, seven two-digit fields, field A }
    if (Length(Line) = 17) and (Copy(Line, 1, 2) = '91') and (Line[17] = '7') then Inc(Lines);
  end;
  CloseFile(F);
end;

var
  B, Before: TOrviBuffer;
  S: SmallInt;
  TcpPort, Lines: Integer;
  RecordFile, Clock: AnsiString;
begin
  TcpPort := StrToInt(ParamStr(1));
  RecordFile := ParamStr(2);

  { The fields land where the library reads them. }
  Check(SizeOf(TOrviBuffer) = 1049, '1049 bytes');
  Check(OrviBufferInit(B, 7, 12, '12;060313;r.txt', '127.0.0.1', 4001), 'buffer filled');
  Check(Field(B, 0, 6) = '007012', 'port and station');
  Check(Field(B, ORVI_TEXT_OFFSET, 16) = '12;060313;r.txt.', 'text');
  Check(Field(B, ORVI_TCPPORT_OFFSET, 19) = '4001127.0.0.1;.....', 'converter');
  Check((OrviGetComPort(B) = 7) and (OrviGetAddress(B) = 12) and (OrviGetTcpPort(B) = 4001) and
    (OrviGetIp(B) = '127.0.0.1') and (OrviGetText(B) = '12;060313;r.txt'), 'fields read back');
  Check(OrviSetConverter(B, '192.168.100.200', 9999) and
    (Field(B, ORVI_TCPPORT_OFFSET, 19) = '9999192.168.100.200'), '15-character address without ;');

  { Values outside a field are refused and change nothing. }
  Before := B;
  Check(not OrviSetComPort(B, 0) and not OrviSetComPort(B, 256) and not OrviSetAddress(B, -1) and
    not OrviSetAddress(B, 256) and not OrviSetText(B, StringOfChar('x', 1024)) and
    not OrviSetText(B, 'a'#0'b') and not OrviSetConverter(B, '192.168.100.2001', 80) and
    not OrviSetConverter(B, '127.0.0.1', 10000) and not OrviSetConverter(B, '127.0.0.1', 0) and
    not OrviBufferInit(B, 1, 300, '', '', 0), 'out-of-range values refused');
  Check(SameBytes(B, Before), 'refused values change nothing');

  { Status texts. }
  Check((OrviStatusName(ORVI_SUCCESS) = 'success') and (OrviStatusName(203) = 'records collected') and
    (OrviStatusName(42) = 'device code') and OrviIsSuccess(203) and not OrviIsSuccess(ORVI_COMM_FAILURE) and
    (OrviRecordsDelivered(203) = 3) and (OrviStatusMeaning(ORVI_SUCCESS) <> ''), 'status texts');

  { Calls into the library. }
  OrviBufferInit(B, 1, 1, '', '', 0);
  S := GetDllVer(OrviRaw(B), ORVI_TYPE_2000);
  Check((S = ORVI_SUCCESS) and (OrviGetText(B) = 'QM000A00 - QM100A01'#10), 'GetDllVer: ' + IntToStr(S));
  S := SearchCard(OrviRaw(B), ORVI_TYPE_2000);
  Check(S = ORVI_UNKNOWN_TYPE, 'SearchCard on type 2000: ' + IntToStr(S) + ' (' + OrviStatusName(S) + ')');

  { Against the simulator: search, clock, collect. }
  OrviBufferInit(B, 1, 1, '', '127.0.0.1', TcpPort);
  S := SearchCtrl(OrviRaw(B), ORVI_TYPE_2000);
  Check((S = ORVI_SUCCESS) and (Length(OrviGetText(B)) = 32), 'SearchCtrl station 1: ' + IntToStr(S));
  OrviBufferInit(B, 1, 3, '', '127.0.0.1', TcpPort);
  S := SearchCtrl(OrviRaw(B), ORVI_TYPE_2000);
  Check(S = ORVI_COMM_FAILURE, 'SearchCtrl station 3 (none): ' + IntToStr(S));

  Clock := FormatDateTime('yymmddhhnnss', Now) + Format('%.2d', [DayOfWeek(Now) - 1]);
  OrviBufferInit(B, 1, 2, Clock, '127.0.0.1', TcpPort);
  S := SetCtrlDatetime(OrviRaw(B), ORVI_TYPE_2000);
  Check(S = ORVI_SUCCESS, 'SetCtrlDatetime station 2 to ' + Clock + ': ' + IntToStr(S));

  OrviBufferInit(B, 1, 2, '7;000000;' + RecordFile, '127.0.0.1', TcpPort);
  S := Collect(OrviRaw(B), ORVI_TYPE_2000);
  Check((S = 205) and (OrviRecordsDelivered(S) = 5), 'Collect station 2: ' + IntToStr(S) + ' (' + OrviStatusName(S) + ')');
  Check(CountLines(RecordFile, Lines) and (Lines = 5), 'five record lines in ' + RecordFile);

  if Failed = 0 then WriteLn('pascal host: ok') else WriteLn('pascal host: ', Failed, ' failed');
  if Failed <> 0 then Halt(1);
end.
