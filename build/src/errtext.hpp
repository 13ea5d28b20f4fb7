// SPDX-FileCopyrightText: 2026 Quorvale developers
// SPDX-License-Identifier: MIT
// Fixed English texts for Linux error numbers, so that a message never
// depends on the locale or on which C library the binary was built against.
// Generated once from glibc's untranslated descriptions (tools/errtext-gen.cpp)
// and checked in; tests/unit_errors.cpp keeps it honest.
//
// Looked up by the error's symbol, not by its number: MIPS numbers most
// errors above 34 differently (ELOOP is 90 there, EDQUOT 1133), and a
// switch on the symbols is right on every architecture. Two symbols with one
// number would be two equal cases, which does not compile.
#pragma once

#include <errno.h>

namespace quorvale {

// The text for an error number, or nullptr for a number without one (0, the
// reserved numbers, anything unknown), which reads "errno N".
constexpr const char* errorTextOf(int number) {
  // The returned texts are string literals, so the caller gets a pointer that stays valid for the
  // whole run, frees nothing and may use it in a child after fork. Nothing here reads or writes
  // errno. Example on x86: number 2 selects ENOENT, and appendText turns an "open" that failed on
  // /a into "open /a: no such file or directory".
  switch (number) {
    // Texts start in lower case and carry neither full stop nor line end, because appendText puts
    // them after "PATH: " in the middle of a line. A new text has to follow the same form.
    case EPERM: return "operation not permitted";
    // execve also reports ENOENT when a script's interpreter or a binary's dynamic loader is
    // missing, so this text can follow the path of a file that does exist.
    case ENOENT: return "no such file or directory";
    case ESRCH: return "no such process";
    case EINTR: return "interrupted system call";
    case EIO: return "input/output error";
    case ENXIO: return "no such device or address";
    // For execve the limit counts the environment as well as the arguments, so a large environment
    // can lead here with a short command line.
    case E2BIG: return "argument list too long";
    case ENOEXEC: return "exec format error";
    case EBADF: return "bad file descriptor";
    case ECHILD: return "no child processes";
    // EWOULDBLOCK is the same number as EAGAIN on Linux; a case of its own would be a duplicate
    // and stop the build.
    case EAGAIN: return "resource temporarily unavailable";
    case ENOMEM: return "cannot allocate memory";
    case EACCES: return "permission denied";
    case EFAULT: return "bad address";
    case ENOTBLK: return "block device required";
    case EBUSY: return "device or resource busy";
    case EEXIST: return "file exists";
    case EXDEV: return "invalid cross-device link";
    case ENODEV: return "no such device";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EINVAL: return "invalid argument";
    // ENFILE is the system-wide limit and EMFILE the process's own. The message shows no number
    // once a text is found, so the words "in system" are all that tells the two apart.
    case ENFILE: return "too many open files in system";
    case EMFILE: return "too many open files";
    case ENOTTY: return "inappropriate ioctl for device";
    case ETXTBSY: return "text file busy";
    case EFBIG: return "file too large";
    case ENOSPC: return "no space left on device";
    case ESPIPE: return "illegal seek";
    case EROFS: return "read-only file system";
    case EMLINK: return "too many links";
    case EPIPE: return "broken pipe";
    case EDOM: return "numerical argument out of domain";
    case ERANGE: return "numerical result out of range";
    // From here on the numbers depend on the architecture: 35 is EDEADLK on x86 but ENOMSG on
    // MIPS. EDEADLOCK gets no case because on x86 it equals EDEADLK.
    case EDEADLK: return "resource deadlock avoided";
    case ENAMETOOLONG: return "file name too long";
    case ENOLCK: return "no locks available";
    case ENOSYS: return "function not implemented";
    case ENOTEMPTY: return "directory not empty";
    case ELOOP: return "too many levels of symbolic links";
    // On x86 ELOOP is 40 and ENOMSG 42; 41 is unassigned, falls through to the default and is
    // printed as "errno 41".
    case ENOMSG: return "no message of desired type";
    case EIDRM: return "identifier removed";
    case ECHRNG: return "channel number out of range";
    case EL2NSYNC: return "level 2 not synchronized";
    case EL3HLT: return "level 3 halted";
    case EL3RST: return "level 3 reset";
    case ELNRNG: return "link number out of range";
    case EUNATCH: return "protocol driver not attached";
    case ENOCSI: return "no CSI structure available";
    case EL2HLT: return "level 2 halted";
    case EBADE: return "invalid exchange";
    case EBADR: return "invalid request descriptor";
    case EXFULL: return "exchange full";
    case ENOANO: return "no anode";
    case EBADRQC: return "invalid request code";
    case EBADSLT: return "invalid slot";
    case EBFONT: return "bad font file format";
    case ENOSTR: return "device not a stream";
    case ENODATA: return "no data available";
    case ETIME: return "timer expired";
    case ENOSR: return "out of streams resources";
    case ENONET: return "machine is not on the network";
    case ENOPKG: return "package not installed";
    case EREMOTE: return "object is remote";
    case ENOLINK: return "link has been severed";
    case EADV: return "advertise error";
    case ESRMNT: return "srmount error";
    case ECOMM: return "communication error on send";
    case EPROTO: return "protocol error";
    case EMULTIHOP: return "multihop attempted";
    case EDOTDOT: return "RFS specific error";
    case EBADMSG: return "bad message";
    case EOVERFLOW: return "value too large for defined data type";
    case ENOTUNIQ: return "name not unique on network";
    case EBADFD: return "file descriptor in bad state";
    case EREMCHG: return "remote address changed";
    case ELIBACC: return "can not access a needed shared library";
    case ELIBBAD: return "accessing a corrupted shared library";
    case ELIBSCN: return ".lib section in a.out corrupted";
    case ELIBMAX: return "attempting to link in too many shared libraries";
    case ELIBEXEC: return "cannot exec a shared library directly";
    // At 49 characters this is the longest text. LineBuffer drops what does not fit and the text
    // comes last, after the operation and the path, so in a short buffer it is the part that gets
    // cut.
    case EILSEQ: return "invalid or incomplete multibyte or wide character";
    case ERESTART: return "interrupted system call should be restarted";
    case ESTRPIPE: return "streams pipe error";
    case EUSERS: return "too many users";
    case ENOTSOCK: return "socket operation on non-socket";
    case EDESTADDRREQ: return "destination address required";
    // 90 is EMSGSIZE on x86 and ELOOP on MIPS, so a table indexed by x86 numbers would print this
    // text there for a symbolic link loop.
    case EMSGSIZE: return "message too long";
    case EPROTOTYPE: return "protocol wrong type for socket";
    case ENOPROTOOPT: return "protocol not available";
    case EPROTONOSUPPORT: return "protocol not supported";
    case ESOCKTNOSUPPORT: return "socket type not supported";
    // ENOTSUP shares this number on Linux, so it is answered here too and cannot have its own
    // case.
    case EOPNOTSUPP: return "operation not supported";
    case EPFNOSUPPORT: return "protocol family not supported";
    case EAFNOSUPPORT: return "address family not supported by protocol";
    case EADDRINUSE: return "address already in use";
    case EADDRNOTAVAIL: return "cannot assign requested address";
    case ENETDOWN: return "network is down";
    case ENETUNREACH: return "network is unreachable";
    case ENETRESET: return "network dropped connection on reset";
    case ECONNABORTED: return "software caused connection abort";
    case ECONNRESET: return "connection reset by peer";
    case ENOBUFS: return "no buffer space available";
    case EISCONN: return "transport endpoint is already connected";
    case ENOTCONN: return "transport endpoint is not connected";
    case ESHUTDOWN: return "cannot send after transport endpoint shutdown";
    case ETOOMANYREFS: return "too many references: cannot splice";
    case ETIMEDOUT: return "connection timed out";
    case ECONNREFUSED: return "connection refused";
    case EHOSTDOWN: return "host is down";
    case EHOSTUNREACH: return "no route to host";
    case EALREADY: return "operation already in progress";
    case EINPROGRESS: return "operation now in progress";
    case ESTALE: return "stale NFS file handle";
    case EUCLEAN: return "structure needs cleaning";
    case ENOTNAM: return "not a XENIX named type file";
    case ENAVAIL: return "no XENIX semaphores available";
    case EISNAM: return "is a named type file";
    case EREMOTEIO: return "remote I/O error";
    // 122 on x86 against 1133 on MIPS: an array indexed by number would need over a thousand
    // mostly empty entries there.
    case EDQUOT: return "disk quota exceeded";
    case ENOMEDIUM: return "no medium found";
    case EMEDIUMTYPE: return "wrong medium type";
    case ECANCELED: return "operation canceled";
    case ENOKEY: return "required key not available";
    case EKEYEXPIRED: return "key has expired";
    case EKEYREVOKED: return "key has been revoked";
    case EKEYREJECTED: return "key was rejected by service";
    case EOWNERDEAD: return "owner died";
    case ENOTRECOVERABLE: return "state not recoverable";
    case ERFKILL: return "operation not possible due to RF-kill";
    // nullptr tells appendErrorText to print the number itself. Negative values end here too: a
    // raw system call result of -2 passed without negation does not match ENOENT and reads "errno
    // -2".
    default: return nullptr;
  }
}

}  // namespace quorvale
