/* The VISA instrument I/O interface of this system: the standard VISA types,
 * status codes and attribute identifiers (their values are fixed by the VISA
 * standard) and the operations the components call. Resources:
 *
 *   ASRL<n>[::INSTR]                  serial port /dev/ttyS<n-1> (ASRL1 is /dev/ttyS0)
 *   ASRL<device path>[::INSTR]        serial device by path, e.g. ASRL/dev/ttyUSB0::INSTR
 *   TCPIP[<n>]::<host>::<port>::SOCKET  raw TCP socket
 *   USB[<n>]::<vid>::<pid>::<serial>[::<intf>][::INSTR]  USB-TMC device (/dev/usbtmc*)
 *   GPIB[<n>]::<addr>[::<secondary>][::INSTR]  GPIB device through the system's GPIB library
 *   SIM0::GPIB::INSTR, SIM0::ASRL::INSTR, SIM0::USB::INSTR
 *                                     the in-process simulated controller (when enabled)
 */
#ifndef RMC_VISA_VISA_H
#define RMC_VISA_VISA_H

#include <stdint.h>

#ifdef __cplusplus
#define VISA_EXTERN_C extern "C"
#else
#define VISA_EXTERN_C
#endif
#define VISA_API VISA_EXTERN_C __attribute__((visibility("default")))

/* ---- Types -------------------------------------------------------------- */
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef char ViChar;
typedef unsigned char ViByte;
typedef void* ViAddr;
typedef ViUInt16 ViBoolean;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViByte* ViBuf;
typedef const ViByte* ViConstBuf;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViVersion;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt64 ViAttrState; /* wide enough for every attribute value */
typedef ViUInt32 ViAccessMode;

typedef ViUInt32* ViPUInt32;
typedef ViUInt16* ViPUInt16;
typedef ViSession* ViPSession;
typedef ViFindList* ViPFindList;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0

#define VI_FIND_BUFLEN 256

/* ---- Completion codes and warnings -------------------------------------- */
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_SUCCESS_DEV_NPRESENT ((ViStatus)0x3FFF007D)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

/* ---- Errors ------------------------------------------------------------- */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
#define VI_ERROR_RAW_WR_PROT_VIOL ((ViStatus)0xBFFF0034)
#define VI_ERROR_RAW_RD_PROT_VIOL ((ViStatus)0xBFFF0035)
#define VI_ERROR_OUTP_PROT_VIOL ((ViStatus)0xBFFF0036)
#define VI_ERROR_INP_PROT_VIOL ((ViStatus)0xBFFF0037)
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003A)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_NLISTENERS ((ViStatus)0xBFFF005F)
#define VI_ERROR_NSYS_CNTLR ((ViStatus)0xBFFF0061)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF0065)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_ASRL_PARITY ((ViStatus)0xBFFF006A)
#define VI_ERROR_ASRL_FRAMING ((ViStatus)0xBFFF006B)
#define VI_ERROR_ASRL_OVERRUN ((ViStatus)0xBFFF006C)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_INV_SIZE ((ViStatus)0xBFFF007B)
#define VI_ERROR_NIMPL_OPER ((ViStatus)0xBFFF0081)
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009E)
#define VI_ERROR_INTF_NUM_NCONFIG ((ViStatus)0xBFFF00A5)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)
#define VI_ERROR_NPERMISSION ((ViStatus)0xBFFF00A8)

/* ---- Attributes --------------------------------------------------------- */
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001)         /* string */
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)          /* string */
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003)  /* ViVersion */
#define VI_ATTR_RSRC_LOCK_STATE ((ViAttr)0x3FFF0004)    /* ViAccessMode */
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)        /* ViBoolean */
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)           /* ViUInt8 */
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)          /* ViUInt32, milliseconds */
#define VI_ATTR_GPIB_READDR_EN ((ViAttr)0x3FFF001B)     /* ViBoolean */
#define VI_ATTR_ASRL_BAUD ((ViAttr)0x3FFF0021)          /* ViUInt32 */
#define VI_ATTR_ASRL_DATA_BITS ((ViAttr)0x3FFF0022)     /* ViUInt16 */
#define VI_ATTR_ASRL_PARITY ((ViAttr)0x3FFF0023)        /* ViUInt16 */
#define VI_ATTR_ASRL_STOP_BITS ((ViAttr)0x3FFF0024)     /* ViUInt16 */
#define VI_ATTR_ASRL_FLOW_CNTRL ((ViAttr)0x3FFF0025)    /* ViUInt16 */
#define VI_ATTR_SUPPRESS_END_EN ((ViAttr)0x3FFF0036)    /* ViBoolean */
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)        /* ViBoolean */
#define VI_ATTR_MANF_ID ((ViAttr)0x3FFF00D9)            /* ViUInt16 */
#define VI_ATTR_MODEL_CODE ((ViAttr)0x3FFF00DF)         /* ViUInt16 */
#define VI_ATTR_INTF_INST_NAME ((ViAttr)0xBFFF00E9)     /* string */
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170)  /* ViVersion */
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)          /* ViUInt16 */
#define VI_ATTR_GPIB_PRIMARY_ADDR ((ViAttr)0x3FFF0172)  /* ViUInt16 */
#define VI_ATTR_GPIB_SECONDARY_ADDR ((ViAttr)0x3FFF0173) /* ViUInt16 */
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174)     /* string */
#define VI_ATTR_RSRC_MANF_ID ((ViAttr)0x3FFF0175)       /* ViUInt16 */
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176)           /* ViUInt16 */
#define VI_ATTR_TCPIP_ADDR ((ViAttr)0xBFFF0195)         /* string */
#define VI_ATTR_TCPIP_HOSTNAME ((ViAttr)0xBFFF0196)     /* string */
#define VI_ATTR_TCPIP_PORT ((ViAttr)0x3FFF0197)         /* ViUInt16 */
#define VI_ATTR_USB_SERIAL_NUM ((ViAttr)0xBFFF01A0)     /* string */

/* ---- Attribute values --------------------------------------------------- */
#define VI_INTF_GPIB 1
#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_INTF_ASRL 4
#define VI_INTF_PXI 5
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7

#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu

#define VI_NO_LOCK 0u
#define VI_EXCLUSIVE_LOCK 1u
#define VI_SHARED_LOCK 2u
#define VI_LOAD_CONFIG 4u

#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4

#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20

#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_FLOW_DTR_DSR 4

/* Buffers of viFlush. */
#define VI_READ_BUF 1
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128

/* ---- Operations --------------------------------------------------------- */
VISA_API ViStatus viOpenDefaultRM(ViSession* vi);
VISA_API ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViFindList* findList, ViUInt32* retCnt,
                             ViChar desc[]);
VISA_API ViStatus viFindNext(ViFindList findList, ViChar desc[]);
VISA_API ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
VISA_API ViStatus viClose(ViObject vi);
VISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue);
VISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
VISA_API ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViUInt32* retCnt);
VISA_API ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 cnt, ViUInt32* retCnt);
VISA_API ViStatus viReadSTB(ViSession vi, ViUInt16* status);
VISA_API ViStatus viClear(ViSession vi);
/* VI_READ_BUF_DISCARD drops what the session has read and not handed out;
 * VI_READ_BUF also the input that waits on a serial line or socket, whole
 * messages: input that ends inside a message is read and dropped up to the
 * message's end (the termination character), within the time-out.
 * VI_IO_IN_BUF and VI_IO_IN_BUF_DISCARD drop the line's input as it stands.
 * Nothing is buffered for writing, so the write buffers are always empty. */
VISA_API ViStatus viFlush(ViSession vi, ViUInt16 mask);
/* Text of a status code (at most 255 characters and a NUL). When the calling
 * thread's last failing operation returned this status, the text also gives
 * its reason (for example why a resource could not be opened). */
VISA_API ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);

#endif /* RMC_VISA_VISA_H */
