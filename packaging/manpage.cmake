# Makes a program's manual page of its own help with help2man, so that the page and the help
# cannot drift apart, and gzips it as Debian keeps it. Run by the build with
#   cmake -DHELP2MAN=... -DPROGRAM=... -DHELP_OPTION=... -DNAME_LINE=... -DINCLUDE=... -DOUT=... -P
# An "Exit status:" heading of the help becomes the page's EXIT STATUS section.
execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --help-option=${HELP_OPTION}
            --version-option=--version --name=${NAME_LINE} --include=${INCLUDE} ${PROGRAM}
    OUTPUT_VARIABLE page RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man could not make the manual page of ${PROGRAM}")
endif()
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
# The help's own summary, which help2man puts behind the page's description as a paragraph of
# its own, says again what the NAME line says: it goes.
string(REGEX REPLACE "\n\\.PP\n([^.\n][^\n]*\n)+\\.SS \"Commands:\"" "\n.SS \"Commands:\"" page
       "${page}")
# The help's sections of each command ("import [options]:") are a section of the page of their
# own, COMMANDS, rather than items of OPTIONS.
string(REGEX MATCH "\n\\.SS \"[a-z]+ \\[options\\][^\n]*" first "${page}")
if(first)
    string(FIND "${page}" "${first}" at)
    string(SUBSTRING "${page}" 0 ${at} before)
    string(SUBSTRING "${page}" ${at} -1 after)
    string(REGEX REPLACE "(\n\\.SS \"[a-z]+ \\[options\\][^\n\"]*):\"" "\\1\"" after "${after}")
    set(page "${before}\n.SH COMMANDS${after}")
endif()
# Names such as midiselvarinebmp-cli are never broken across lines.
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" page "${page}")
get_filename_component(unzipped ${OUT} NAME_WLE)
get_filename_component(folder ${OUT} DIRECTORY)
file(WRITE ${folder}/${unzipped} "${page}")
execute_process(COMMAND gzip -9nf ${folder}/${unzipped} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not pack ${folder}/${unzipped}")
endif()
