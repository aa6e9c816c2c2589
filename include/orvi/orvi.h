/*
 * Orvi: device library for door, attendance and consumption controllers.
 *
 * Every operation takes a 1049-byte request buffer of ASCII text and a
 * device-type code (only its low 16 bits count) and returns a status code.
 * Any number of threads may call the functions at once; calls on the same
 * serial port of a device type take turns.
 * This header is self-contained and compiles as C and C++.
 */
#ifndef ORVI_ORVI_H
#define ORVI_ORVI_H

#include <stdint.h>

#if defined(_WIN32)
#define ORVI_CALL __stdcall
#else
#define ORVI_CALL
#endif

#if defined(__cplusplus)
#define ORVI_EXTERN_C extern "C"
#else
#define ORVI_EXTERN_C
#endif

#if defined(_WIN32) || !defined(__GNUC__)
#define ORVI_API ORVI_EXTERN_C
#else
#define ORVI_API ORVI_EXTERN_C __attribute__((visibility("default")))
#endif

/* ---- Request buffer layout ------------------------------------------- */
#define ORVI_BUFFER_SIZE       1049
#define ORVI_COMPORT_OFFSET    0    /* 3 decimal digits, 001..255          */
#define ORVI_COMPORT_SIZE      3
#define ORVI_ADDRESS_OFFSET    3    /* 3 decimal digits, station address   */
#define ORVI_ADDRESS_SIZE      3
#define ORVI_TEXT_OFFSET       6    /* parameter text in, result text out  */
#define ORVI_TEXT_SIZE         1024
#define ORVI_TCPPORT_OFFSET    1030 /* converter TCP port, decimal digits  */
#define ORVI_TCPPORT_SIZE      4
#define ORVI_IPADDRESS_OFFSET  1034 /* converter IPv4 address, ended by ';' */
#define ORVI_IPADDRESS_SIZE    15

/* ---- Device-type codes ------------------------------------------------ */
#define ORVI_TYPE_2000  2000
#define ORVI_TYPE_2100  2100
#define ORVI_TYPE_30    30
#define ORVI_TYPE_60    60
#define ORVI_TYPE_2200  2200
#define ORVI_TYPE_2300  2300
#define ORVI_TYPE_2600  2600
#define ORVI_TYPE_2010  2010
#define ORVI_TYPE_2201  2201
#define ORVI_TYPE_2700  2700
#define ORVI_TYPE_100   100
#define ORVI_TYPE_401   401
#define ORVI_TYPE_618   618
#define ORVI_TYPE_5400  5400

/* ---- Status codes ------------------------------------------------------
 * 105 and 200 + n (records delivered) are success; every other value is a
 * failure. Some operations pass a device's own refusal byte through.
 * orvi/orvi_status.h gives each code's name and meaning as text. */
/* status codes: written from src/core/status.inc, do not edit */
#define ORVI_COMM_FAILURE         100 /* port not opened or closed, link not set up, frame not written, no or wrong reply */
#define ORVI_UNKNOWN_TYPE         101 /* no driver for this device-type code */
#define ORVI_NOT_SUPPORTED        102 /* the device type has no such operation */
#define ORVI_NO_REPLY_2200        103 /* no reply within the attempts (line 2200) */
#define ORVI_INVALID_REQUEST      104 /* port 0, refused address, or a missing or out-of-range field */
#define ORVI_SUCCESS              105 /* the operation completed */
#define ORVI_PORT_NOT_OPEN        106 /* the serial port has not been opened for this device type */
#define ORVI_FILE_NOT_CREATED     107 /* the record file could not be created or written */
#define ORVI_REJECTED             108 /* the device answered with its rejection reply */
#define ORVI_CHECK_ERROR          109 /* the check byte of the reply does not match, or refusal flag */
#define ORVI_WORKER_NOT_STARTED   110 /* the collection thread could not be created */
#define ORVI_REFUSED_FLAG2        111 /* the acknowledgement carries flag bit 1 */
#define ORVI_PARITY_REFUSED       112 /* the serial port keeps neither mark/space nor even/odd parity: the address bit cannot be sent */
#define ORVI_BUS_COLLISION        113 /* the local echo differed from the bytes sent, or did not come back */
#define ORVI_PORT_OPTION_REFUSED  114 /* the serial port refuses an option set for it (RS-485, low latency) */
#define ORVI_AREA_EMPTY           150 /* the record area holds no record */
#define ORVI_SELECT_FAILED        160 /* a message download could not select the controller */
#define ORVI_WRITE_INCOMPLETE     161 /* a frame or control byte was not written completely */
#define ORVI_NO_DEVICE_REPLY      162 /* no reply within the attempts */
#define ORVI_WRONG_ECHO           163 /* selection echoed with another byte (5400: status FF) */
#define ORVI_NOT_ACKNOWLEDGED     164 /* the first reply is not an acknowledgement */
#define ORVI_NOT_RESULT           165 /* the second reply is not a result message */
#define ORVI_DELETE_FAILED        166 /* the controller reports that a record deletion failed */
#define ORVI_RECORDS_REFUSED      168 /* the controller refuses to hand out records */
#define ORVI_NOT_COMPLETED        169 /* the second reply to a configuration command is not a completion */
#define ORVI_NOT_CARD_MESSAGE     170 /* the second reply is not a card message */
#define ORVI_STATUS_5A            177 /* device status byte 5A */
#define ORVI_NO_ECHO_401          186 /* the reader's reply does not echo the command */
#define ORVI_NO_CARD_RECORD       198 /* the device holds no card record of that kind or number */
#define ORVI_STATUS_6A            199 /* device status byte 6A */
#define ORVI_AMOUNT_RANGE         249 /* amount or resulting balance outside 0..999999 */
/* end of status codes */
#define ORVI_RECORDS_BASE         200 /* 200 + n records delivered */

#define ORVI_IS_SUCCESS(s) ((s) == ORVI_SUCCESS || (s) >= ORVI_RECORDS_BASE)

/* ---- Exports ------------------------------------------------------------
 * On 32-bit Windows: __stdcall, exported by name and by the ordinal given.
 * Ordinal 33 is empty. */
ORVI_API int16_t ORVI_CALL OpenComm(char* buffer, int32_t type);        /* @1 */
ORVI_API int16_t ORVI_CALL CloseComm(char* buffer, int32_t type);       /* @2 */
ORVI_API int16_t ORVI_CALL SearchCtrl(char* buffer, int32_t type);      /* @3 */
ORVI_API int16_t ORVI_CALL ResetCtrl(char* buffer, int32_t type);       /* @4 */
ORVI_API int16_t ORVI_CALL SetCtrlID(char* buffer, int32_t type);       /* @5 */
ORVI_API int16_t ORVI_CALL SetCtrlDatetime(char* buffer, int32_t type); /* @6 */
ORVI_API int16_t ORVI_CALL SetInterval(char* buffer, int32_t type);     /* @7 */
ORVI_API int16_t ORVI_CALL SetMasterCard(char* buffer, int32_t type);   /* @8 */
ORVI_API int16_t ORVI_CALL SetBellMode(char* buffer, int32_t type);     /* @9 */
ORVI_API int16_t ORVI_CALL SetBellTime(char* buffer, int32_t type);     /* @10 */
ORVI_API int16_t ORVI_CALL SetWorkMode(char* buffer, int32_t type);     /* @11 */
ORVI_API int16_t ORVI_CALL EnableKeyBoard(char* buffer, int32_t type);  /* @12 */
ORVI_API int16_t ORVI_CALL SetLockParam(char* buffer, int32_t type);    /* @13 */
ORVI_API int16_t ORVI_CALL ResetPointer(char* buffer, int32_t type);    /* @14 */
ORVI_API int16_t ORVI_CALL ResetPointerDr(char* buffer, int32_t type);  /* @15 */
ORVI_API int16_t ORVI_CALL GetNewRecordCount(char* buffer, int32_t type);/* @16 */
ORVI_API int16_t ORVI_CALL RegisterCard(char* buffer, int32_t type);    /* @17 */
ORVI_API int16_t ORVI_CALL UnRegisterCard(char* buffer, int32_t type);  /* @18 */
ORVI_API int16_t ORVI_CALL RegisterCardDr(char* buffer, int32_t type);  /* @19 */
ORVI_API int16_t ORVI_CALL Collect(char* buffer, int32_t type);         /* @20 */
ORVI_API int16_t ORVI_CALL CollectAll(char* buffer, int32_t type);      /* @21 */
ORVI_API int16_t ORVI_CALL Collect20(char* buffer, int32_t type);       /* @22 */
ORVI_API int16_t ORVI_CALL Validate(char* buffer, int32_t type);        /* @23 */
ORVI_API int16_t ORVI_CALL Collect20Dr(char* buffer, int32_t type);     /* @24 */
ORVI_API int16_t ORVI_CALL ValidateDr(char* buffer, int32_t type);      /* @25 */
ORVI_API int16_t ORVI_CALL ReSend(char* buffer, int32_t type);          /* @26 */
ORVI_API int16_t ORVI_CALL DeleteRecord(char* buffer, int32_t type);    /* @27 */
ORVI_API int16_t ORVI_CALL DeleteRecordDr(char* buffer, int32_t type);  /* @28 */
ORVI_API int16_t ORVI_CALL UnDeleteRecord(char* buffer, int32_t type);  /* @29 */
ORVI_API int16_t ORVI_CALL UnDeleteRecordDr(char* buffer, int32_t type);/* @30 */
ORVI_API int16_t ORVI_CALL ChangeCard(char* buffer, int32_t type);      /* @31 */
ORVI_API int16_t ORVI_CALL Startup(char* buffer, int32_t type);         /* @32 */
ORVI_API int16_t ORVI_CALL SetHzCount(char* buffer, int32_t type);      /* @34 */
ORVI_API int16_t ORVI_CALL SetHz(char* buffer, int32_t type);           /* @35 */
ORVI_API int16_t ORVI_CALL SetDisplay(char* buffer, int32_t type);      /* @36 */
ORVI_API int16_t ORVI_CALL GetDllVer(char* buffer, int32_t type);       /* @37 */
ORVI_API int16_t ORVI_CALL UnRegisterCardDr(char* buffer, int32_t type);/* @38 */
ORVI_API int16_t ORVI_CALL Stopx(char* buffer, int32_t type);           /* @39 */
ORVI_API int16_t ORVI_CALL DeleteRecordAll(char* buffer, int32_t type); /* @40 */
ORVI_API int16_t ORVI_CALL TestDevice(char* buffer, int32_t type);      /* @41 */
ORVI_API int16_t ORVI_CALL GetDeviceState(char* buffer, int32_t type);  /* @42 */
ORVI_API int16_t ORVI_CALL GetCardNo(char* buffer, int32_t type);       /* @43 */
ORVI_API int16_t ORVI_CALL DeleteAllCommMsgEx(char* buffer, int32_t type);/* @44 */
ORVI_API int16_t ORVI_CALL DeleteMsg365Ex(char* buffer, int32_t type);  /* @45 */
ORVI_API int16_t ORVI_CALL DownLoadMsg365Ex(char* buffer, int32_t type);/* @46 */
ORVI_API int16_t ORVI_CALL DeleteCommMsgEx(char* buffer, int32_t type); /* @47 */
ORVI_API int16_t ORVI_CALL DownLoadCommMsgEx(char* buffer, int32_t type);/* @48 */
ORVI_API int16_t ORVI_CALL DeleteAllMsgEx(char* buffer, int32_t type);  /* @49 */
ORVI_API int16_t ORVI_CALL DeleteMsgEx(char* buffer, int32_t type);     /* @50 */
ORVI_API int16_t ORVI_CALL DownLoadMsgEx(char* buffer, int32_t type);   /* @51 */
ORVI_API int16_t ORVI_CALL RWGetSerialNumber(char* buffer, int32_t type);/* @52 */
ORVI_API int16_t ORVI_CALL RWIncrement(char* buffer, int32_t type);     /* @53 */
ORVI_API int16_t ORVI_CALL RWLoadPassword(char* buffer, int32_t type);  /* @54 */
ORVI_API int16_t ORVI_CALL RWReadBlock(char* buffer, int32_t type);     /* @55 */
ORVI_API int16_t ORVI_CALL RWReadValue(char* buffer, int32_t type);     /* @56 */
ORVI_API int16_t ORVI_CALL RWWriteBlock(char* buffer, int32_t type);    /* @57 */
ORVI_API int16_t ORVI_CALL RWWriteValue(char* buffer, int32_t type);    /* @58 */
ORVI_API int16_t ORVI_CALL RWDecrement(char* buffer, int32_t type);     /* @59 */
ORVI_API int16_t ORVI_CALL RWWriteBlock3200(char* buffer, int32_t type);/* @60 */
ORVI_API int16_t ORVI_CALL RWReadBlock3200(char* buffer, int32_t type); /* @61 */
ORVI_API int16_t ORVI_CALL RWModifyPwd(char* buffer, int32_t type);     /* @62 */
ORVI_API int16_t ORVI_CALL UploadMenuPriceEx(char* buffer, int32_t type);/* @63 */
ORVI_API int16_t ORVI_CALL UploadPwdEx(char* buffer, int32_t type);     /* @64 */
ORVI_API int16_t ORVI_CALL UploadExpenditureEx(char* buffer, int32_t type);/* @65 */
ORVI_API int16_t ORVI_CALL UploadOrderTimeEx(char* buffer, int32_t type);/* @66 */
ORVI_API int16_t ORVI_CALL UploadRateEx(char* buffer, int32_t type);    /* @67 */
ORVI_API int16_t ORVI_CALL UploadTimeEx(char* buffer, int32_t type);    /* @68 */
ORVI_API int16_t ORVI_CALL UploadAllBlackListEx(char* buffer, int32_t type);/* @69 */
ORVI_API int16_t ORVI_CALL UploadRecordEx(char* buffer, int32_t type);  /* @70 */
ORVI_API int16_t ORVI_CALL DownloadMenuPriceEx(char* buffer, int32_t type);/* @71 */
ORVI_API int16_t ORVI_CALL DownloadPwdEx(char* buffer, int32_t type);   /* @72 */
ORVI_API int16_t ORVI_CALL DownloadOrderTimeEx(char* buffer, int32_t type);/* @73 */
ORVI_API int16_t ORVI_CALL DownloadTimeEx(char* buffer, int32_t type);  /* @74 */
ORVI_API int16_t ORVI_CALL DownloadBlackListEx(char* buffer, int32_t type);/* @75 */
ORVI_API int16_t ORVI_CALL DelAllBlackListEx(char* buffer, int32_t type);/* @76 */
ORVI_API int16_t ORVI_CALL DelBlackListEx(char* buffer, int32_t type);  /* @77 */
ORVI_API int16_t ORVI_CALL DelAllRecordEx(char* buffer, int32_t type);  /* @78 */
ORVI_API int16_t ORVI_CALL SetRateEx(char* buffer, int32_t type);       /* @79 */
ORVI_API int16_t ORVI_CALL SetAdminPwdEx(char* buffer, int32_t type);   /* @80 */
ORVI_API int16_t ORVI_CALL SetTypeEx(char* buffer, int32_t type);       /* @81 */
ORVI_API int16_t ORVI_CALL SetRationEx(char* buffer, int32_t type);     /* @82 */
ORVI_API int16_t ORVI_CALL SetUpperlimitOfDayEx(char* buffer, int32_t type);/* @83 */
ORVI_API int16_t ORVI_CALL SetUpperlimitEx(char* buffer, int32_t type); /* @84 */
ORVI_API int16_t ORVI_CALL RWWriteMoney618(char* buffer, int32_t type); /* @85 */
ORVI_API int16_t ORVI_CALL RWSetPeriod618(char* buffer, int32_t type);  /* @86 */
ORVI_API int16_t ORVI_CALL RWSetCardType618(char* buffer, int32_t type);/* @87 */
ORVI_API int16_t ORVI_CALL SetUploadCountEx(char* buffer, int32_t type);/* @88 */
ORVI_API int16_t ORVI_CALL GetUploadCountEx(char* buffer, int32_t type);/* @89 */
ORVI_API int16_t ORVI_CALL GetPointer(char* buffer, int32_t type);      /* @90 */
ORVI_API int16_t ORVI_CALL GetInterval(char* buffer, int32_t type);     /* @91 */
/* @92: Beep(frequency_hz, duration_ms), the system tone function. On
 * Windows it is the Beep of <windows.h> (KERNEL32) exported unchanged. */
#if !defined(_WIN32)
ORVI_API int32_t ORVI_CALL Beep(uint32_t frequency, uint32_t duration);
#endif
ORVI_API int16_t ORVI_CALL SearchCard(char* buffer, int32_t type);      /* @93 */
ORVI_API int16_t ORVI_CALL SetICSectorEx(char* buffer, int32_t type);   /* @94 */
ORVI_API int16_t ORVI_CALL SetICBlockID(char* buffer, int32_t type);    /* @95 */
ORVI_API int16_t ORVI_CALL ClearCardEx(char* buffer, int32_t type);     /* @96 */
ORVI_API int16_t ORVI_CALL ClearBell(char* buffer, int32_t type);       /* @97 */
ORVI_API int16_t ORVI_CALL ClearCardDrEx(char* buffer, int32_t type);   /* @98 */
ORVI_API int16_t ORVI_CALL DelBell(char* buffer, int32_t type);         /* @99 */
ORVI_API int16_t ORVI_CALL DisableBell(char* buffer, int32_t type);     /* @100 */
ORVI_API int16_t ORVI_CALL EnableBell(char* buffer, int32_t type);      /* @101 */
ORVI_API int16_t ORVI_CALL ResetPointerReg(char* buffer, int32_t type); /* @102 */
ORVI_API int16_t ORVI_CALL GetRegInfoEx(char* buffer, int32_t type);    /* @103 */
ORVI_API int16_t ORVI_CALL UploadRecord10(char* buffer, int32_t type);  /* @104 */
ORVI_API int16_t ORVI_CALL UploadRecord10ex(char* buffer, int32_t type);/* @105 */
ORVI_API int16_t ORVI_CALL UploadBlackList25Ex(char* buffer, int32_t type);/* @106 */
ORVI_API int16_t ORVI_CALL ResetPointerBlackList(char* buffer, int32_t type);/* @107 */
ORVI_API int16_t ORVI_CALL GetPointerBlackList(char* buffer, int32_t type);/* @108 */
ORVI_API int16_t ORVI_CALL ConnectEx(char* buffer, int32_t type);       /* @109 */
ORVI_API int16_t ORVI_CALL DisConnectEx(char* buffer, int32_t type);    /* @110 */
ORVI_API int16_t ORVI_CALL InitSocket(int32_t type);                 /* @111 */
ORVI_API int16_t ORVI_CALL SetMaxRegsEx(char* buffer, int32_t type);    /* @112 */
ORVI_API int16_t ORVI_CALL DownloadBlackList1Ex(char* buffer, int32_t type);/* @113 */
ORVI_API int16_t ORVI_CALL SetGTKEx(char* buffer, int32_t type);        /* @114 */
ORVI_API int16_t ORVI_CALL SetAutoReg(char* buffer, int32_t type);      /* @115 */
ORVI_API int16_t ORVI_CALL SetValue1(char* buffer, int32_t type);       /* @116 */
ORVI_API int16_t ORVI_CALL SetParams(char* buffer, int32_t type);       /* @117 */
ORVI_API int16_t ORVI_CALL GetParams(char* buffer, int32_t type);       /* @118 */
ORVI_API int16_t ORVI_CALL SetMaxDeviceNo(char* buffer, int32_t type);  /* @119 */
ORVI_API int16_t ORVI_CALL GetRegInfoX(char* buffer, int32_t type);     /* @120 */
ORVI_API int16_t ORVI_CALL SetTimePoint(char* buffer, int32_t type);    /* @121 */
ORVI_API int16_t ORVI_CALL SearchServer(char* buffer, int32_t type);    /* @122 */
ORVI_API int16_t ORVI_CALL GetCtrlDatetime(char* buffer, int32_t type); /* @123 */
ORVI_API int16_t ORVI_CALL SetDoorOpenTime(char* buffer, int32_t type); /* @124 */
ORVI_API int16_t ORVI_CALL ClearDoorTime(char* buffer, int32_t type);   /* @125 */
ORVI_API int16_t ORVI_CALL DeleteDoorTime(char* buffer, int32_t type);  /* @126 */
ORVI_API int16_t ORVI_CALL SetDoorTime(char* buffer, int32_t type);     /* @127 */

#if !defined(_WIN32)
/* Extension of the Linux library: maps serial port number 1..255 to a
 * device path (for example /dev/ttyUSB0 or a pseudo-terminal); the default
 * is /dev/ttyS<n-1>. 105 when mapped, 104 for a port outside 1..255 or an
 * empty path. */
ORVI_API int16_t ORVI_CALL OrviSetComPath(int32_t port, const char* path);

/* Extension of the Linux library: options of serial port 1..255, applied
 * by the next OpenComm of the port, as a ','-separated text:
 *   rs485[=rts-on-send|rts-after-send[:BEFORE[:AFTER]]]  kernel-driven
 *       transmitter enable, RTS high while (or after) sending, delays in ms
 *   echo            the adapter hands back every byte sent: read and drop
 *                   it; a difference is a collision (113)
 *   lowlatency      ASYNC_LOW_LATENCY
 *   emulate-parity  send mark/space as even/odd chosen per byte
 * "" clears them. 105 when set, 104 for a port outside 1..255 or an option
 * that cannot be read. OpenComm answers 114 when the port refuses one.
 * The Windows DLL reads the same options from the environment variable
 * ORVI_PORT_OPTIONS as "N=OPTIONS;N=OPTIONS" when it is loaded. */
ORVI_API int16_t ORVI_CALL OrviSetComOptions(int32_t port, const char* options);
#endif

#endif /* ORVI_ORVI_H */
