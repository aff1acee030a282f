# The system DLLs that wxsave.exe imports and that are no KnownDLLs
# (WINHTTP.dll, CRYPT32.dll, bcrypt.dll), delay-loaded. Windows resolves a
# load-time import that is no KnownDLL in the exe's own folder first: a
# WINHTTP.dll dropped beside wxsave.exe in Downloads would run before main.
# Delay-loaded, none is loaded before main, which first makes System32 the
# only place to look and loads the three from there
# (loadDllsFromSystem32Only in sys/os.h); what stays a load-time import is
# a KnownDLL (ADVAPI32, KERNEL32, msvcrt, SHELL32, WS2_32), which Windows
# takes from System32 only. windows/planted_dll_test.py checks both.
# objdump -p lists those five alone; its Delay Import Directory entry stays
# empty: ld fills in none for dlltool's delay imports, which need none, as
# each thunk hands the helper its descriptor.
#
# Not DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32 in the PE's load
# configuration, which would do it without code: mingw-w64 10's CRT has no
# _load_config_used, and Debian 12's ld (binutils 2.40) writes no Load
# Configuration directory for one that a program defines itself
# (objdump -p shows entry a as zero), so only patching the linked exe
# could set it; and Wine 8 ignores it, so no test here could show it work.
# Nor a change to the prebuilt libraries: curl's references are bound when
# the exe is linked.
#
# dlltool writes a delay-load import library from a .def file, made here
# from every function that mingw-w64's own import library names. Named as
# the import library it replaces, in a folder searched before the
# toolchain's own (-L), it takes every reference of the exe, curl's
# included; mingw-w64's libmingwex provides __delayLoadHelper2.
function(wxsave_delay_imports target)
  set(dir ${CMAKE_BINARY_DIR}/delay-imports)
  file(MAKE_DIRECTORY ${dir})
  foreach(entry winhttp:WINHTTP.dll crypt32:CRYPT32.dll bcrypt:bcrypt.dll)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 name)
    list(GET entry 1 dll)
    find_library(WXSAVE_IMPORTS_${name} ${name} REQUIRED)
    execute_process(COMMAND ${CMAKE_NM} ${WXSAVE_IMPORTS_${name}} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # The functions, by their thunks ("T Name"). These libraries export no
    # data, which can't be delay-loaded; it would fail the link.
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z0-9_@]+" functions "${symbols}")
    list(TRANSFORM functions REPLACE "^[0-9a-f]+ T " "")
    list(REMOVE_DUPLICATES functions)
    list(JOIN functions "\n" functions)
    file(WRITE ${dir}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${functions}\n")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${dir}/${name}.def --dllname ${dll}
                            --output-delaylib ${dir}/lib${name}.a COMMAND_ERROR_IS_FATAL ANY)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/lib${name}.a)
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE ${dir})
endfunction()
