# Turns a text file into a C++ character array. Run with -DINPUT=... -DOUTPUT=... -DNAME=...
file(READ ${INPUT} text)
file(WRITE ${OUTPUT}.new "// Made from ${INPUT} by EmbedText.cmake.\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"tarnlink_text(${text})tarnlink_text\";\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
