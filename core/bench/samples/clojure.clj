(ns notes.core
  (:require [clojure.java.io :as io]
            [clojure.string :as str]))

;; A note read from a Markdown file.
(defrecord Note [title tags words])

(def tag-pattern #"(?:^|\s)#([\w-]+)")

(defn read-note
  "Reads the note at `path`."
  [path]
  (let [text (slurp path)
        [first-line & more] (str/split-lines text)]
    (->Note (str/replace (or first-line "") #"^#\s*" "")
            (set (map second (re-seq tag-pattern text)))
            (count (mapcat #(str/split % #"\s+") more)))))

(defn index-by-tag [notes]
  (reduce (fn [index note]
            (reduce #(update %1 %2 (fnil conj []) note) index (:tags note)))
          {}
          notes))

(defn top-tags [index n]
  (->> index
       (map (fn [[tag notes]] [tag (reduce + (map :words notes))]))
       (sort-by second >)
       (take n)))

(defn -main [& paths]
  (let [notes (keep #(when (.exists (io/file %)) (read-note %)) paths)]
    (doseq [[tag words] (top-tags (index-by-tag notes) 5)]
      (println (format "%20s %6d" tag words)))))
