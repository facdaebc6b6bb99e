# Summaries of word counts per note
library(stats)

read_counts <- function(path, min_words = 10L) {
  data <- read.csv(path, stringsAsFactors = FALSE)
  data <- data[data$words >= min_words, ]
  data$ratio <- data$words / sum(data$words)
  data
}

summarise <- function(data) {
  list(
    mean = mean(data$words),
    median = median(data$words),
    sd = sd(data$words, na.rm = TRUE),
    top = head(data[order(-data$words), "title"], 5)
  )
}

counts <- read_counts("counts.csv")
if (nrow(counts) > 0) {
  s <- summarise(counts)
  cat(sprintf("mean %.1f, median %d\n", s$mean, s$median))
  for (t in s$top) print(t)
} else {
  warning("no notes with enough words")
}
fit <- lm(words ~ length, data = counts)
plot(counts$length, counts$words, main = "Words by length", col = "blue")
abline(fit, lty = 2)
