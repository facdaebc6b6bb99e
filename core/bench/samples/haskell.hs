{-# LANGUAGE OverloadedStrings #-}
module Notes (Note (..), readNote, topTags) where

import qualified Data.Map.Strict as Map
import Data.List (sortOn)
import Data.Ord (Down (..))
import qualified Data.Text as T
import qualified Data.Text.IO as TIO

-- | A note read from a Markdown file.
data Note = Note
  { title :: T.Text
  , tags :: [T.Text]
  , words' :: Int
  }
  deriving (Show, Eq)

readNote :: FilePath -> IO Note
readNote path = do
  text <- TIO.readFile path
  let ls = T.lines text
      ws = concatMap T.words (drop 1 ls)
  pure Note
    { title = maybe "" (T.dropWhile (== '#')) (safeHead ls)
    , tags = [T.drop 1 w | w <- ws, "#" `T.isPrefixOf` w, T.length w > 1]
    , words' = length ws
    }
  where
    safeHead [] = Nothing
    safeHead (x : _) = Just x

topTags :: Int -> [Note] -> [(T.Text, Int)]
topTags n notes = take n . sortOn (Down . snd) . Map.toList $ counts
  where
    counts = Map.fromListWith (+) [(t, words' note) | note <- notes, t <- tags note]
