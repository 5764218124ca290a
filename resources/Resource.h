#pragma once

// The identifiers of TarnLink's resources, commands and controls.

#include "framework/Types.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_CONNECT = 102;
constexpr UINT IDD_CONNECTING = 120;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_DOCTYPE = 129;

constexpr UINT ID_CONNECTION_MAKE = 32771;
constexpr UINT ID_CONNECTION_CLOSE = 32772;
constexpr UINT ID_VIEW_CLEAR_LOG = 32773;
constexpr UINT ID_SCRIPT_OPEN = 32775;
constexpr UINT ID_SCRIPT_STOP = 32830;
constexpr UINT ID_INDICATOR_CONNECTION = 57605;

// TLS: the commands, the certificate box (and its form for a certificate
// that differs from the one always trusted), the trusted certificates.
constexpr UINT ID_CONNECTION_MAKE_TLS = 32810;
constexpr UINT ID_CONNECTION_START_TLS = 32811;
constexpr UINT ID_CONNECTION_TRUSTED_CERTIFICATES = 32812;
constexpr UINT IDD_CERTIFICATE = 110;
constexpr UINT IDD_CERTIFICATE_CHANGED = 111;
constexpr UINT IDD_TRUSTED_CERTIFICATES = 112;
constexpr int IDC_CERTIFICATE_TEXT = 1100;
constexpr int IDC_CERTIFICATE_ALWAYS = 1101;
constexpr int IDC_CERTIFICATE_HELP = 1102;
constexpr int IDC_CERTIFICATE_REMEMBERED = 1103;
constexpr int IDC_CERTIFICATE_NEW = 1104;
constexpr int IDC_TRUSTED_LABEL = 1110;
constexpr int IDC_TRUSTED_LIST = 1111;
constexpr int IDC_TRUSTED_FORGET = 1112;
constexpr int IDC_TRUSTED_HELP = 1113;

// A target's TLS options, the passphrase of an encrypted key, and the view of
// a connection's certificates (also a button of the certificate box).
constexpr UINT ID_CONNECTION_TLS_OPTIONS = 32813;
constexpr UINT ID_CONNECTION_VIEW_CERTIFICATE = 32814;
constexpr UINT IDD_TLS_OPTIONS = 113;
constexpr UINT IDD_KEY_PASSPHRASE = 114;
constexpr UINT IDD_CERTIFICATE_VIEW = 115;
constexpr int IDC_CERTIFICATE_VIEW = 1105;
constexpr int IDC_TLS_TARGET = 1120;
constexpr int IDC_TLS_CERTIFICATE = 1121;
constexpr int IDC_TLS_CERTIFICATE_BROWSE = 1122;
constexpr int IDC_TLS_KEY = 1123;
constexpr int IDC_TLS_KEY_BROWSE = 1124;
constexpr int IDC_TLS_SERVER_NAME = 1125;
constexpr int IDC_TLS_TRUST = 1126;
constexpr int IDC_TLS_TRUST_BROWSE = 1127;
constexpr int IDC_TLS_LOWEST = 1128;
constexpr int IDC_TLS_HELP = 1129;
constexpr int IDC_PASSPHRASE_TEXT = 1130;
constexpr int IDC_PASSPHRASE = 1131;
constexpr int IDC_CERTIFICATE_VIEW_TEXT = 1140;
constexpr int IDC_CERTIFICATE_VIEW_COPY = 1141;
constexpr int IDC_CERTIFICATE_VIEW_HELP = 1142;
// Listening for a connection: the command and its dialog.
constexpr UINT ID_CONNECTION_LISTEN = 32870;
constexpr UINT IDD_LISTEN = 150;
constexpr int IDC_LISTEN_ADDRESS = 1500;
constexpr int IDC_LISTEN_ADDRESS_NOTE = 1501;
constexpr int IDC_LISTEN_PORT = 1502;
constexpr int IDC_LISTEN_TLS = 1503;
constexpr int IDC_LISTEN_CERTIFICATE = 1504;
constexpr int IDC_LISTEN_KEY = 1505;
constexpr int IDC_LISTEN_MAKE_CERTIFICATE = 1506;
constexpr int IDC_LISTEN_KEEP = 1507;
constexpr int IDC_LISTEN_HELP = 1508;
constexpr int IDC_LISTEN_CERTIFICATE_LABEL = 1509;
constexpr int IDC_LISTEN_KEY_LABEL = 1510;

// The log view's display choices.
constexpr UINT ID_VIEW_CONTROL_CHARS = 32840;
constexpr UINT ID_VIEW_FONT = 32841;
constexpr UINT ID_VIEW_ARRIVAL_TIMES = 32842;
// Received lines spoken through a screen reader.
constexpr UINT ID_VIEW_SPEAK_RECEIVED = 32843;

// The log that holds what no file does: the File menu's choice, and the
// box that asks before it is closed.
constexpr UINT ID_FILE_ASK_BEFORE_DISCARDING = 32860;
constexpr UINT IDD_SAVE_LOG = 140;
constexpr int IDC_SAVE_LOG_TEXT = 1400;
constexpr int IDC_SAVE_LOG_DONT_ASK = 1401;

// The interactive session: the lines typed kept for a later run, and what
// follows each line sent.
constexpr UINT ID_VIEW_REMEMBER_TYPED_LINES = 32880;
constexpr UINT ID_CONNECTION_LINE_END_CRLF = 32881;
constexpr UINT ID_CONNECTION_LINE_END_LF = 32882;
constexpr UINT ID_CONNECTION_LINE_END_CR = 32883;
constexpr UINT ID_CONNECTION_LINE_END_NONE = 32884;
constexpr UINT ID_CONNECTION_SEND_ESCAPES = 32885;
constexpr UINT ID_VIEW_BREAK_AT_READS = 32886;

// A session recorded as a script, and the box that asks for a line a
// script's ;!ask stands for.
constexpr UINT ID_FILE_SAVE_SESSION_SCRIPT = 32890;
constexpr UINT IDD_ASK_LINE = 160;
constexpr int IDC_ASK_PROMPT = 1600;
constexpr int IDC_ASK_LINE = 1601;

// The connect dialog's controls.
constexpr int IDC_CONNECT_HELP = 3;
constexpr int IDC_HOST = 1000;
constexpr int IDC_CLEAR_WINDOW = 1003;
constexpr int IDC_PORT = 1004;

// The box shown while a connect attempt goes on.
constexpr int IDC_CONNECTING_TEXT = 1200;

// Help contexts: the contents, and the topics of the windows and commands.
constexpr DWORD HID_CONTENTS = 0x00000001;
