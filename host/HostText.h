#pragma once
// The host record's text functions: getText hands out a copy of the host's text (a std::wstring
// that the record's hostContext points to), freeText gives such a copy back.
const wchar_t* __stdcall HostGetText(void* hostContext);
void __stdcall HostFreeText(const wchar_t* text);
