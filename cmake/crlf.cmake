# Copies the text file SOURCE to TARGET with CR LF line ends, as Windows'
# own editors expect.
file(READ ${SOURCE} content)
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${TARGET} "${content}")
