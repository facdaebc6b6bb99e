-- Word counts of notes, by tag.
local Index = {}
Index.__index = Index

local TAG = "#([%w_-]+)"

function Index.new()
  return setmetatable({ by_tag = {}, total = 0 }, Index)
end

local function read_note(path)
  local file, err = io.open(path, "r")
  if not file then
    return nil, "cannot open " .. path .. ": " .. tostring(err)
  end
  local text = file:read("*a")
  file:close()
  local note = { title = text:match("^#%s*([^\n]*)") or "", tags = {}, words = 0 }
  for tag in text:gmatch(TAG) do
    note.tags[#note.tags + 1] = tag
  end
  for _ in text:gmatch("%S+") do
    note.words = note.words + 1
  end
  return note
end

function Index:add(note)
  for _, tag in ipairs(note.tags) do
    self.by_tag[tag] = self.by_tag[tag] or {}
    table.insert(self.by_tag[tag], note)
  end
  self.total = self.total + note.words
end

local index = Index.new()
for _, path in ipairs(arg) do
  local note, err = read_note(path)
  if note then index:add(note) else io.stderr:write(err, "\n") end
end
print(string.format("%d words in total", index.total))
