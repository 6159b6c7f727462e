-- wrk script: every request asks for a path never asked before (a cache
-- miss on the content server; the cache key ignores the query, so the path
-- itself must change). MISS_PREFIX keeps runs apart.
local prefix = os.getenv("MISS_PREFIX") or "miss"
local n = 0

request = function()
  n = n + 1
  return wrk.format("GET", "/ipfs/" .. prefix .. "-" .. n .. "/1k.bin")
end
