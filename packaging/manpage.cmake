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
get_filename_component(unzipped ${OUT} NAME_WLE)
get_filename_component(folder ${OUT} DIRECTORY)
file(WRITE ${folder}/${unzipped} "${page}")
execute_process(COMMAND gzip -9nf ${folder}/${unzipped} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not pack ${folder}/${unzipped}")
endif()
