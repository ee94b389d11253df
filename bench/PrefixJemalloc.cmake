# Copies the jemalloc archive with every public allocation name prefixed by "benchje_" and
# without its C++ operators, so linking it leaves the C library's malloc in place.
set(names aligned_alloc calloc dallocx free mallctl mallctlbymib mallctlnametomib malloc malloc_conf
          malloc_conf_2_conf_harder malloc_message malloc_stats_print malloc_usable_size mallocx memalign
          nallocx posix_memalign rallocx realloc sallocx sdallocx valloc xallocx)
set(args)
foreach(n ${names})
    list(APPEND args --redefine-sym ${n}=benchje_${n})
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ar x ${ARCHIVE} WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB cpp ${WORK}/jemalloc_cpp*.o)
if(cpp)
    file(REMOVE ${cpp})
endif()
file(GLOB objects ${WORK}/*.o)
foreach(o ${objects})
    execute_process(COMMAND objcopy ${args} ${o} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE ${OUT})
execute_process(COMMAND ar rcs ${OUT} ${objects} COMMAND_ERROR_IS_FATAL ANY)
