# Fails when a file of the core outside the folders that speak to the user
# shows a box itself: a lower layer returns its failure with the lower
# layer's words, and the wizard command or the front end says it. Asking for
# a secret the layer needs at that moment (a PIN, a password) is not speaking
# and is allowed. Run as
#   cmake -DCORE_DIR=<folder holding the core's folders> -P CheckSpeakers.cmake
cmake_minimum_required(VERSION 3.20)

# The folders that speak: the two wizard commands, the start-up sequence,
# and the interaction interface that defines the boxes.
set(speaking_folders wizard startup ui)

# Files below them that still speak, each with its reason. A file here that
# no longer speaks is reported too, so the list only shrinks.
set(allowed_speakers
    # The operator's login is a command of its own (the operator button).
    operator/OperatorVerification.cpp
    # Left to move up: the request system's calls still show the server's
    # refusal and the transport's reason themselves.
    reqsys/Endpoints.cpp
    reqsys/ServerSteps.cpp
    reqsys/DocumentSigning.cpp)

get_filename_component(CORE_DIR "${CORE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${CORE_DIR}")
  message(FATAL_ERROR "CORE_DIR is not a folder: ${CORE_DIR}")
endif()

set(box_call "(^|[^A-Za-z0-9_])(errorBox|infoBox|warningBox|questionBox|warningQuestionBox|errorQuestionBox)[ \t]*\\(|(\\.|->)message[ \t]*\\([ \t]*MessageKind")

set(problems "")
file(GLOB_RECURSE sources RELATIVE "${CORE_DIR}" "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(folder IN_LIST speaking_folders)
    continue()
  endif()
  file(STRINGS "${CORE_DIR}/${source}" lines)
  set(speaks FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    if(line MATCHES "${box_call}")
      set(speaks TRUE)
      break()
    endif()
  endforeach()
  if(source IN_LIST allowed_speakers)
    if(NOT speaks)
      string(APPEND problems "\n  core/${source} no longer shows a box: take it off the list in CheckSpeakers.cmake")
    endif()
  elseif(speaks)
    string(APPEND problems "\n  core/${source} shows a box: return the failure with its words and let the command say it")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "Lower layers that speak to the user:${problems}")
endif()
