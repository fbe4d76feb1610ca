# The export table of vantrel.dll names the manager and what a host installs its services with, so a
# Windows host links them from the DLL. Run as: cmake -DOBJDUMP=<cross objdump> -DDLL=<vantrel.dll> -P this
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc})")
endif()
string(FIND "${table}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export table")
endif()
# Mangled names: the manager's entry point and a member a host calls, and the host-service installers.
set(expected
  _ZN3VTL18DiagnosticsManager8InstanceEv
  _ZN3VTL18DiagnosticsManager5StartEv
  _ZN3VTL16SetTraceFacilityEPNS_14ITraceFacilityE
  _ZN3VTL21SetTranslationLibraryEPNS_19ITranslationLibraryE
  _ZN3VTL14SetDefinitionsEPNS_12IDefinitionsE
  _ZN3VTL20SetFerrantConnectionEPNS_18IFerrantConnectionE
  _ZN3VTL11SetSecurityEPNS_9ISecurityE
  _ZN3VTL18SetPropertyLibraryEPNS_16IPropertyLibraryE
  _ZN3VTL16SetStatusLibraryEPNS_14IStatusLibraryE
  _ZN3VTL20SetApplicationObjectEPNS_6CMSAppE
  _ZN3VTL23SetTargetRegistryClientEPNS_21CTargetRegistryClientE
  _ZN3VTL23AcquisitionObserverList8InstanceEv
  _ZN3VTL23AcquisitionObserverList6NotifyERKNS_16AcquisitionStateE)
set(missing)
foreach(name ${expected})
  string(FIND "${table}" " ${name}\n" found)
  if(found EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
# Nothing of the runtimes linked into the DLL is exported (each program has its own copy).
foreach(name pthread_mutex_lock _Unwind_Resume sqlite3_open XML_ParserCreate)
  string(FIND "${table}" " ${name}\n" found)
  if(NOT found EQUAL -1)
    list(APPEND leaked ${name})
  endif()
endforeach()
if(missing OR leaked)
  message(FATAL_ERROR "vantrel.dll exports: missing ${missing}; exported but must not be: ${leaked}")
endif()
message(STATUS "vantrel.dll exports the manager and the host-service interfaces")
